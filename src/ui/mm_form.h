#pragma once
// The play-password dialog (TMmForm): asks for the password of a recording protected by one, three
// tries at most. Its accepted text, in GBK, is also the key of the recording's frame blocks.

#include <QDialog>
#include <cstdint>
#include <optional>
#include <vector>

#include "container/password.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace sr::ui {

// TMmForm: the play-password dialog.
class TMmForm final : public QDialog {
public:
    static constexpr int kClientWidth = 236;
    static constexpr int kClientHeight = 137;
    static constexpr int kMaxTries = kPasswordTries;

    explicit TMmForm(std::uint32_t storedDigest, QWidget* parent = nullptr);

    // Runs the dialog; the accepted password in GBK, or nothing (cancel, close box, third wrong one).
    static std::optional<std::vector<std::uint8_t>> askPassword(std::uint32_t storedDigest);

    bool passwordAccepted() const { return accepted_; }
    std::int32_t attempts() const { return attempts_; }
    // Edit1's text in GBK.
    std::vector<std::uint8_t> password() const;

    void Button2Click();  // "确定": check the password
    void Button1Click();  // "取消": give up

    QLabel* Label1 = nullptr;        // the prompt
    QLineEdit* Edit1 = nullptr;      // the password field
    QPushButton* Button2 = nullptr;  // "确定"
    QPushButton* Button1 = nullptr;  // "取消"

protected:
    void showEvent(QShowEvent* event) override;  // FormShow

private:
    void tell(const QString& text);

    std::uint32_t storedDigest_;
    bool accepted_ = false;
    std::int32_t attempts_ = 0;
};

}  // namespace sr::ui
