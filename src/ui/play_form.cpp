#include "ui/play_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <iostream>

namespace sr::ui {

namespace {

constexpr int kEscapeKey = 27;
// The control window's outer size, until it exists.
constexpr engine::Size kControlWindowSize{290, 110};
// The progress window (TJdForm): client area, label and bar places.
constexpr int kProgressWidth = 386;
constexpr int kProgressHeight = 64;

QColor colourOf(std::uint32_t windowsColour) {
    return QColor(static_cast<int>(windowsColour & 0xFF), static_cast<int>((windowsColour >> 8) & 0xFF),
                  static_cast<int>((windowsColour >> 16) & 0xFF));
}

QScreen* screenOf(const QWidget* widget) {
    QScreen* s = widget->screen();
    return s ? s : QGuiApplication::primaryScreen();
}

}  // namespace

TPlayForm::TPlayForm(PlayFormServices services, QWidget* parent)
    : QWidget(parent),
      playback_(engine::PlaybackServices{services.timers, services.sound, services.startEvent, services.tempFiles,
                                         messages_, *this}) {
    // As designed: no border, maximised, white, "Play".
    setWindowTitle("Play");
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    applyWindowMode();
}

TPlayForm::~TPlayForm() = default;

void TPlayForm::applyWindowSettings(const engine::WindowSettings& settings) {
    QPalette p = palette();
    p.setColor(QPalette::Window, colourOf(settings.colour));
    setPalette(p);
    setWindowTitle(QString::fromStdString(settings.title));
    bordered_ = settings.bordered;
    maximized_ = settings.maximized;
    applyWindowMode();
    if (settings.positionGiven)
        moveWindow(settings.left, settings.top);
    else
        centreWindow();
}

void TPlayForm::setCaption(const std::string& caption) { setWindowTitle(QString::fromStdString(caption)); }

void TPlayForm::setBordered(bool bordered) {
    bordered_ = bordered;
    applyWindowMode();
}

void TPlayForm::setMaximized(bool maximized) {
    maximized_ = maximized;
    applyWindowMode();
}

void TPlayForm::applyWindowMode() {
    const bool visible = isVisible();
    // A window without border that is maximised covers the whole screen, panels included.
    setWindowFlag(Qt::FramelessWindowHint, !bordered_);
    Qt::WindowStates state = Qt::WindowNoState;
    if (maximized_) state = bordered_ ? Qt::WindowMaximized : Qt::WindowFullScreen;
    setWindowState(state);
    // Changing the flags hides a window. The teardown's last change of mode leaves it hidden: the
    // program ends right after it.
    if (visible && !playback_.closing()) show();
}

void TPlayForm::setClientSize(std::int32_t width, std::int32_t height) { resize(width, height); }

void TPlayForm::moveWindow(std::int32_t left, std::int32_t top) { move(left, top); }

void TPlayForm::centreWindow() {
    const QRect desktop = screenOf(this)->availableGeometry();
    const QSize outer = frameGeometry().size();
    move(desktop.left() + (desktop.width() - outer.width()) / 2, desktop.top() + (desktop.height() - outer.height()) / 2);
}

engine::Size TPlayForm::clientSize() const { return {width(), height()}; }

engine::Size TPlayForm::outerSize() const {
    const QSize s = frameGeometry().size();
    return {s.width(), s.height()};
}

engine::Size TPlayForm::screenSize() const {
    const QSize s = screenOf(this)->geometry().size();
    return {s.width(), s.height()};
}

engine::Size TPlayForm::controlWindowSize() const { return kControlWindowSize; }

QRect TPlayForm::image1() const { return QRect(area_.left, area_.top, area_.width, area_.height); }

void TPlayForm::displayAreaChanged(const engine::DisplayArea& area) {
    area_ = area;
    update();
}

void TPlayForm::repaintDisplay() { update(image1()); }

void TPlayForm::paintEvent(QPaintEvent*) {
    const Bitmap& image = playback_.presentation().displayImage();
    if (image.empty()) return;
    // The display image's pixels, drawn without a copy; frames are opaque.
    const QImage picture(reinterpret_cast<const uchar*>(image.pixels.data()), image.width, image.height,
                         image.width * 4, QImage::Format_RGB32);
    QPainter painter(this);
    painter.drawImage(QPoint(area_.left, area_.top), picture);
}

void TPlayForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    playback_.FormResize();
}

void TPlayForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) return;
    shown_ = true;
    // Prepared once the window stands on the screen, from the event loop.
    QTimer::singleShot(0, this, [this] { playback_.FormShow(); });
}

void TPlayForm::keyPressEvent(QKeyEvent* event) {
    // Every key ends here; only Escape does something.
    event->accept();
    playback_.WMKeyDown(event->key() == Qt::Key_Escape ? kEscapeKey : 0);
}

void TPlayForm::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && image1().contains(event->position().toPoint())) playback_.N6Click();
}

void TPlayForm::closeEvent(QCloseEvent* event) {
    playback_.FormClose();
    event->accept();
}

void TPlayForm::showMessage(const std::string& text) {
    // Also on stderr, where a run without a screen (offscreen) can be followed.
    std::cerr << "screenreel-player: " << text << '\n';
    QMessageBox box(QMessageBox::NoIcon, windowTitle(), QString::fromStdString(text), QMessageBox::Ok, this);
    box.exec();
}

void TPlayForm::beginProgress(std::int32_t maximum, const std::string& label) {
    progress_ = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    progress_->setWindowTitle("进度");
    progress_->setFixedSize(kProgressWidth, kProgressHeight);
    progressLabel_ = new QLabel(QString::fromStdString(label), progress_.get());
    progressLabel_->move(8, 8);
    QFont font = progressLabel_->font();
    font.setPixelSize(13);
    font.setBold(true);
    progressLabel_->setFont(font);
    progressLabel_->setStyleSheet("color: blue");
    progressLabel_->adjustSize();
    progressBar_ = new QProgressBar(progress_.get());
    progressBar_->setGeometry(8, 32, 377 - 8, 17);
    progressBar_->setRange(0, maximum);
    progressBar_->setValue(0);
    const QRect desktop = screenOf(this)->availableGeometry();
    progress_->move(desktop.center() - progress_->rect().center());
    progress_->show();
    // The extraction runs without the event loop: let the window appear before it starts.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    progress_->repaint();
}

void TPlayForm::stepProgress(std::int32_t position) {
    if (!progress_) return;
    progressBar_->setValue(position);
    progress_->repaint();
}

void TPlayForm::endProgress() {
    progress_.reset();
    progressLabel_ = nullptr;
    progressBar_ = nullptr;
}

void TPlayForm::exitProgram() { QCoreApplication::exit(0); }

}  // namespace sr::ui
