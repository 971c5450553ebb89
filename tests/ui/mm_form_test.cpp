// The play-password dialog: three tries, the empty password, Enter, cancel and the length limit.

#include "ui/mm_form.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "authoring/writer.h"
#include "container/text_encoding.h"
#include "windows_fixture.h"

namespace sr::ui::test {
namespace {

// The form is given only the digest of the password. The messages member is declared first so that
// it exists before the form and outlives it.
struct Dialog {
    Dialog() : form(authoring::digestOfPassword("秘密pw")) {
        form.show();
        processEvents();
    }
    void type(const QString& text) {
        form.Edit1->clear();
        form.Edit1->insert(text);
    }
    MessageCatcher messages;
    TMmForm form;
};

TEST(MmFormTest, IsTheDesignedDialog) {
    Dialog d;
    EXPECT_EQ(d.form.windowTitle(), "密码");
    EXPECT_EQ(d.form.size(), QSize(236, 137));
    EXPECT_EQ(d.form.Edit1->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d.form.Button2->text(), "确定(&Y)");
    EXPECT_EQ(d.form.Button1->text(), "取消(&C)");
}

TEST(MmFormTest, AnEmptyPasswordIsAskedForAgainWithoutCounting) {
    Dialog d;
    // Calls the handler directly instead of clicking. An empty field leaves the count of attempts
    // at 0, so it does not use up one of the three.
    d.form.Button2Click();
    EXPECT_EQ(d.messages.texts, std::vector<std::string>{"请输入密码"});
    EXPECT_EQ(d.form.attempts(), 0);
    EXPECT_TRUE(d.form.isVisible());
}

TEST(MmFormTest, TwoWrongPasswordsThenTheRightOneAreAccepted) {
    Dialog d;
    for (int i = 0; i < 2; ++i) {
        d.type("wrong");
        d.form.Button2->click();
        EXPECT_TRUE(d.form.isVisible());
        EXPECT_EQ(d.form.Edit1->selectedText(), "wrong");  // ready to be typed over
    }
    EXPECT_EQ(d.messages.texts, (std::vector<std::string>{"密码不对,请重新输入", "密码不对,请重新输入"}));
    d.type("秘密pw");
    // Enter in the field confirms.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(d.form.Edit1, &enter);
    EXPECT_TRUE(d.form.passwordAccepted());
    EXPECT_FALSE(d.form.isVisible());
    EXPECT_EQ(d.form.result(), QDialog::Accepted);
    // The password is handed on as GBK bytes, not as the UTF-8 written here.
    EXPECT_EQ(d.form.password(), utf8ToGbk("秘密pw"));
}

TEST(MmFormTest, TheThirdWrongPasswordClosesTheDialogUnaccepted) {
    Dialog d;
    for (int i = 0; i < 3; ++i) {
        d.type("nope");
        d.form.Button2->click();
    }
    // The last refusal drops the request to enter it again, because the third wrong try closes the
    // dialog.
    EXPECT_EQ(d.messages.texts.back(), "密码不对");
    EXPECT_EQ(d.messages.texts.size(), 3u);
    EXPECT_FALSE(d.form.isVisible());
    EXPECT_FALSE(d.form.passwordAccepted());
}

TEST(MmFormTest, CancelAndTheCloseBoxLeaveItUnaccepted) {
    {
        Dialog d;
        // The right password is typed but not confirmed, so it must not count.
        d.type("秘密pw");
        d.form.Button1->click();
        EXPECT_FALSE(d.form.isVisible());
        EXPECT_FALSE(d.form.passwordAccepted());
    }
    {
        Dialog d;
        d.form.close();
        EXPECT_FALSE(d.form.passwordAccepted());
    }
}

TEST(MmFormTest, ThePasswordHoldsAtMostTwentyGbkBytes) {
    Dialog d;
    d.form.Edit1->clear();
    // Characters go in one by one, so each is accepted or refused by itself: the first 20 stay and
    // the last five are refused.
    for (int i = 0; i < 25; ++i) d.form.Edit1->insert("a");
    EXPECT_EQ(d.form.Edit1->text().size(), 20);
    d.form.Edit1->clear();
    // Twelve characters would be 24 bytes; the eleventh would pass 20, so ten stay. A limit of 20
    // characters would have let all twelve in.
    for (int i = 0; i < 12; ++i) d.form.Edit1->insert("密");  // two bytes each
    EXPECT_EQ(d.form.Edit1->text().size(), 10);
    EXPECT_EQ(d.form.password().size(), 20u);
}

}  // namespace
}  // namespace sr::ui::test
