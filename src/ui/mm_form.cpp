/*
 * Asks for a play password and checks it against a stored digest. askPassword runs the dialog
 * modally; Button2Click does the checking and ends the dialog through accept or reject. The
 * outcome is read after exec has returned, from accepted_ and from the text still in Edit1. A show
 * resets the outcome and the count of wrong tries.
 */
#include "ui/mm_form.h"

#include <QCoreApplication>

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QValidator>

#include "container/password.h"
#include "container/text_encoding.h"
#include "ui/widget_fonts.h"

namespace sr::ui {

namespace {

constexpr int kFontPixels = 12;

// A play password holds at most 20 bytes in GBK (the digest covers no more): typing stops there,
// whether the characters take one byte (ASCII) or two (Chinese).
class GbkLengthValidator final : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        // Invalid, unlike Intermediate, makes the field refuse the edit: ten two-byte characters
        // fill the 20 bytes, and an eleventh leaves the text as it was.
        return utf8ToGbk(input.toStdString()).size() <= kMaxPasswordBytes ? Acceptable : Invalid;
    }
};

}  // namespace

TMmForm::TMmForm(std::uint32_t storedDigest, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      storedDigest_(storedDigest) {
    setWindowTitle(QCoreApplication::translate("TMmForm", "密码"));
    setFixedSize(kClientWidth, kClientHeight);
    const QFont song = songFont(kFontPixels);

    Label1 = new QLabel(QCoreApplication::translate("TMmForm", "请输入播放密码:"), this);
    Label1->setFont(song);
    Label1->move(16, 24);
    Label1->adjustSize();

    Edit1 = new QLineEdit(this);
    Edit1->setFont(song);
    Edit1->setGeometry(64, 48, 129, 20);
    Edit1->setEchoMode(QLineEdit::Password);
    Edit1->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // '*' 
    Edit1->setValidator(new GbkLengthValidator(Edit1));
    // The label names the field for screen readers.
    Label1->setBuddy(Edit1);

    // Enter confirms (the default button) unless the focus is on "取消".
    Button2 = new QPushButton(QCoreApplication::translate("TMmForm", "确定(&Y)"), this);
    Button2->setFont(song);
    Button2->setGeometry(40, 95, 73, 25);
    Button2->setDefault(true);
    Button1 = new QPushButton(QCoreApplication::translate("TMmForm", "取消(&C)"), this);
    Button1->setFont(song);
    Button1->setGeometry(123, 95, 73, 25);
    setTabOrder(Edit1, Button2);
    setTabOrder(Button2, Button1);

    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

std::optional<std::vector<std::uint8_t>> TMmForm::askPassword(std::uint32_t storedDigest) {
    TMmForm dialog(storedDigest);
    dialog.exec();
    // Cancel, the close box and the last wrong try all leave accepted_ false, so this one test
    // covers them.
    if (!dialog.passwordAccepted()) return std::nullopt;
    return dialog.password();
}

std::vector<std::uint8_t> TMmForm::password() const { return utf8ToGbk(Edit1->text().toStdString()); }

void TMmForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    accepted_ = false;
    attempts_ = 0;
    Edit1->setFocus();
}

void TMmForm::tell(const QString& text) {
    // exec returns once the box is closed, so callers can set the focus right after this call.
    QMessageBox box(QMessageBox::NoIcon, windowTitle(), text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void TMmForm::Button2Click() {
    // An empty field is answered before the check and does not use up a try.
    if (Edit1->text().isEmpty()) {
        tell(QCoreApplication::translate("TMmForm", "请输入密码"));
        Edit1->setFocus();
        return;
    }
    if (checkPlayPassword(Edit1->text().toStdString(), storedDigest_)) {
        accepted_ = true;
        accept();
        return;
    }
    // Counted before the comparison: with three tries, wrong passwords 1 and 2 go on to the
    // request below, and the third makes attempts_ 3 and ends the dialog.
    if (++attempts_ == kMaxTries) {
        tell(QCoreApplication::translate("TMmForm", "密码不对"));
        reject();
        return;
    }
    tell(QCoreApplication::translate("TMmForm", "密码不对,请重新输入"));
    // With the wrong text selected, the next typing replaces it.
    Edit1->selectAll();
    Edit1->setFocus();
}

void TMmForm::Button1Click() { reject(); }

}  // namespace sr::ui
