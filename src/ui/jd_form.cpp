#include "ui/jd_form.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <typeinfo>
#include <utility>
#include <vector>

#include "ui/widget_fonts.h"

namespace sr::ui {

namespace {

constexpr int kExposeWaitMs = 500;
constexpr unsigned long kExposeWaitStepMs = 5;

// While it lives, the plain messages of our own kinds posted to objects that are not windows (the
// playback's frame steps) are held back, and posted again when it goes: the round of the event
// loop that brings the progress window onto the screen must not run a frame step of the section
// being left in the middle of the next one's preparation.
class HeldMessages final : public QObject {
public:
    HeldMessages() { QCoreApplication::instance()->installEventFilter(this); }
    ~HeldMessages() override {
        QCoreApplication::instance()->removeEventFilter(this);
        for (auto& [receiver, type] : held_) {
            if (receiver) QCoreApplication::postEvent(receiver, new QEvent(type));
        }
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        const bool own = event->type() >= QEvent::User && event->type() <= QEvent::MaxUser;
        if (!own || receiver->isWidgetType() || receiver->isWindowType() || typeid(*event) != typeid(QEvent))
            return false;
        held_.emplace_back(receiver, event->type());
        return true;
    }

private:
    std::vector<std::pair<QPointer<QObject>, QEvent::Type>> held_;
};

}  // namespace

TJdForm::TJdForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QCoreApplication::translate("TJdForm", "进度"));
    setFixedSize(kClientWidth, kClientHeight);
    Label1 = new QLabel(QCoreApplication::translate("TJdForm", "正在打开"), this);
    Label1->setTextFormat(Qt::PlainText);
    Label1->setFont(songFont(13, true));
    QPalette blue = Label1->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    Label1->setPalette(blue);
    Label1->move(8, 8);
    Label1->adjustSize();
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setGeometry(8, 32, 377, 17);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
}

void TJdForm::begin(std::int32_t maximum, const std::string& label) {
    Label1->setText(QString::fromStdString(label));
    Label1->adjustSize();  // the label grows with its text
    ProgressBar1->setRange(0, maximum);
    ProgressBar1->setValue(0);
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen) move(screen->availableGeometry().center() - rect().center());
    show();
    // Let the window reach the screen (mapped and exposed, which takes the window manager a few
    // rounds) before the extraction holds the UI thread; a window that never gets there is waited
    // for no longer than a moment.
    HeldMessages held;
    QElapsedTimer waited;
    waited.start();
    do {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (windowHandle() && windowHandle()->isExposed()) break;
        QThread::msleep(kExposeWaitStepMs);
    } while (waited.elapsed() < kExposeWaitMs);
    repaint();
}

void TJdForm::step(std::int32_t position) {
    ProgressBar1->setValue(position);
    repaint();
}

}  // namespace sr::ui
