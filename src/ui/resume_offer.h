#pragma once
// The bar over the top of the picture that offers to continue a recording where it was left:
// "Continue from 23:10" and "Start over". Unanswered, it goes after a few seconds and the
// recording plays on from the start, as it always did.

#include <QFrame>
#include <functional>

class QPushButton;
class QTimer;

namespace sr::ui {

class ResumeOffer final : public QFrame {
public:
    explicit ResumeOffer(QWidget* parent);

    // Shows the offer for `timeText` ("23:10"); `accept` runs on Continue (a click or accept()).
    void offer(const QString& timeText, std::function<void()> accept);
    // Continue, as Enter does while the offer is shown; nothing once it has gone.
    void accept();
    void dismiss();
    bool offering() const { return isVisible(); }

    QPushButton* continueButton = nullptr;
    QPushButton* startOverButton = nullptr;

private:
    void placeAtTop();
    bool eventFilter(QObject* watched, QEvent* event) override;
    QTimer* timer_ = nullptr;
    std::function<void()> accept_;
};

}  // namespace sr::ui
