#include "ui/jd_form.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

#include "ui/widget_fonts.h"

namespace sr::ui {

TJdForm::TJdForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setWindowTitle(QStringLiteral("进度"));
    setFixedSize(kClientWidth, kClientHeight);
    Label1 = new QLabel(QStringLiteral("正在打开"), this);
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
    // Let the window reach the screen before the extraction holds the UI thread.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    repaint();
}

void TJdForm::step(std::int32_t position) {
    ProgressBar1->setValue(position);
    repaint();
}

}  // namespace sr::ui
