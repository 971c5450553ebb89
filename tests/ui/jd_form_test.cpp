// The progress window: shown with its label and bar, and the round of the event loop that brings
// it onto the screen leaves the playback's own messages for later.

#include "ui/jd_form.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>

#include "windows_fixture.h"

namespace sr::ui::test {
namespace {

class Counter final : public QObject {
public:
    int received = 0;
    bool event(QEvent* e) override {
        if (e->type() < QEvent::User) return QObject::event(e);
        ++received;
        return true;
    }
};

TEST(JdFormTest, ShowsItsLabelAndBarAndHoldsBackPostedMessagesUntilItIsUp) {
    ensureWidgetsApplication();
    const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    Counter receiver;
    QCoreApplication::postEvent(&receiver, new QEvent(type));

    TJdForm form;
    form.begin(40, "正在打开第2节");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.Label1->text(), "正在打开第2节");
    EXPECT_EQ(form.ProgressBar1->maximum(), 40);
    EXPECT_EQ(form.ProgressBar1->value(), 0);
    EXPECT_EQ(form.ProgressBar1->geometry(), QRect(8, 32, 377, 17));
    EXPECT_EQ(receiver.received, 0);
    form.step(25);
    EXPECT_EQ(form.ProgressBar1->value(), 25);

    processEvents();
    EXPECT_EQ(receiver.received, 1);
}

}  // namespace
}  // namespace sr::ui::test
