/*
 * Builds the floating control window of a playback and links it to the session in both directions.
 * Clicks and drags become commands passed to playback_.run, while display methods such as
 * setFrameLabel, refreshdingwei and drawKeyFrameBar put the state of the playback on the controls.
 * Both directions rely on playback_.state(), where nextFrame is the zero-based index of the frame
 * after the one on screen. Handlers ask gone() before running a command, so a session that is
 * closing gets no more of them from here.
 */
#include "ui/control_form.h"

#include <QCoreApplication>

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "engine/play_speed.h"
#include "engine/playback_contract.h"
#include "ui/canvas_image.h"
#include "ui/tool_icons.h"
#include "ui/widget_fonts.h"

namespace sr::ui {

namespace {

constexpr int kCaptionFontPixels = 13;
constexpr int kToolButtonWidth = 23;
constexpr int kToolButtonHeight = 22;
constexpr int kSpeedButtonWidth = 45;
constexpr int kSpeedButtonHeight = 22;
constexpr int kBarWidth = 276;
constexpr int kBarHeight = 25;
// Only marked for translation here; Button10Click looks the translation up when it shows the
// message.
const char* const kBadFrameNumber = QT_TRANSLATE_NOOP("TControlForm", "输入的数据有误");
// Compared with an item's data in N1Click: an item carrying this text runs no command.
const char* const kCoverHint = "封面";

QToolButton* toolButton(QWidget* parent, int x, ToolPicture picture, const QString& hint) {
    auto* b = new QToolButton(parent);
    b->setGeometry(x, 2, kToolButtonWidth, kToolButtonHeight);
    b->setIcon(toolIcon(picture));
    b->setIconSize(QSize(16, 16));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    // The hints are set but never shown (the window does not switch hints on).
    b->setAccessibleName(hint);
    return b;
}

QToolButton* speedButton(QWidget* parent, int x, int y, const QString& caption) {
    auto* b = new QToolButton(parent);
    b->setGeometry(x, y, kSpeedButtonWidth, kSpeedButtonHeight);
    b->setText(caption);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// What a screen reader says of a control: its name (set where the control shows no text that says
// it, or only a glyph) and what it does.
void describe(QWidget* w, const QString& name, const QString& description) {
    // An empty name leaves the present one alone, so the name that toolButton() set from its hint
    // survives.
    if (!name.isEmpty()) w->setAccessibleName(name);
    w->setAccessibleDescription(description);
}

QLabel* label(QWidget* parent, int x, int y, int width, const QString& caption) {
    auto* l = new QLabel(caption, parent);
    l->setTextFormat(Qt::PlainText);
    // As tall as the font needs: the designed 13 pixels would cut the glyphs' descent off.
    l->setGeometry(x, y, width, std::max(13, l->fontMetrics().height()));
    return l;
}

}  // namespace

// The order of construction matters: the font comes before the labels that measure it, Image2
// before the KeyFrameBar that draws on it, and the positioning panel before drawPositionBarAt,
// which uses Image1.
TControlForm::TControlForm(engine::PlaybackSession& playback, QMenu& playbackMenu, engine::MessageBoxes& view)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint),
      playback_(playback),
      playbackMenu_(playbackMenu),
      view_(view) {
    setWindowTitle(QCoreApplication::translate("TControlForm", "控制"));
    // Child widgets inherit this font, and label() takes its height from it, so it is set before
    // any child is made.
    setFont(songFont(kCaptionFontPixels));
    setAutoFillBackground(true);
    // The window background takes the button colour, the same one the canvases are filled with, so
    // their edges do not stand out.
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    setFixedSize(kClientWidth, kClientHeight);
    // Shown beside the playback window, which keeps the keyboard (Escape).
    setAttribute(Qt::WA_ShowWithoutActivating);

    buildToolbar();

    Image2 = new CanvasImage(kBarWidth, kBarHeight, this);
    Image2->move(1, 31);
    Image2->onMouseDown = [this](Qt::MouseButton b, int x, int y) { Image2MouseDown(b, x, y); };
    Image2->onMouseMove = [this](Qt::MouseButtons b, int x, int y) { Image2MouseMove(b, x, y); };
    Image2->onMouseUp = [this](Qt::MouseButton b, int x, int y) { Image2MouseUp(b, x, y); };
    // Holds on to Image2 and the session; the three callbacks above reach it through the Image2
    // mouse handlers.
    keyFrameBar_ = std::make_unique<KeyFrameBar>(*Image2, playback_);
    describe(Image2, QCoreApplication::translate("TControlForm", "关键帧"),
             QCoreApplication::translate("TControlForm", "关键帧的位置: 点击转到关键帧"));

    Label1 = label(this, 8, 60, 228, QCoreApplication::translate("TControlForm", "帧: 10000:10000 时间: 00:00/30:00"));
    QPalette blue = Label1->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    Label1->setPalette(blue);
    SpeedLabel = label(this, 238, 60, 40, QString());
    SpeedLabel->setAlignment(Qt::AlignRight | Qt::AlignTop);
    SpeedLabel->setPalette(blue);
    // Hidden until showSpeed gets a speed other than the normal one.
    SpeedLabel->hide();

    buildPositioningPanel();

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setFont(font());
    N1 = PopupMenu1->addAction(QCoreApplication::translate("TControlForm", "缺省"));
    N1->setVisible(false);
    connect(N1, &QAction::triggered, this, [this] { N1Click(N1); });

    // First drawing of both bars, so that they are not blank before playback reports anything.
    keyFrameBar_->draw();
    drawPositionBarAt(0, 0);
}

TControlForm::~TControlForm() = default;

// The x positions are in ToolBar1's coordinates. The first three buttons touch (8 + 23 = 31, 31 +
// 23 = 54); the later ones leave gaps of 8 pixels (54 + 23 + 8 = 85, 116 + 45 + 8 = 169).
void TControlForm::buildToolbar() {
    Panel1 = new QFrame(this);
    Panel1->setGeometry(0, 0, 281, 28);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    ToolBar1 = new QWidget(Panel1);
    ToolBar1->setGeometry(1, 1, 279, 26);

    ToolButton1 = toolButton(ToolBar1, 8, ToolPicture::Restart, QCoreApplication::translate("TControlForm", "重新开始"));
    ToolButton2 = toolButton(ToolBar1, 31, ToolPicture::Pause, QCoreApplication::translate("TControlForm", "暂停"));
    ToolButton3 = toolButton(ToolBar1, 54, ToolPicture::Stop, QCoreApplication::translate("TControlForm", "停止"));
    ToolButton7 = toolButton(ToolBar1, 85, ToolPicture::FastPlay, QCoreApplication::translate("TControlForm", "快放"));
    // Without this, setChecked in setToolButton would have no effect. The price is that Qt also
    // toggles the button on a click, which the click handlers put right afterwards.
    ToolButton2->setCheckable(true);
    ToolButton7->setCheckable(true);
    SpeedButton1 = speedButton(ToolBar1, 116, 2, QCoreApplication::translate("TControlForm", "菜单"));
    SpeedButton2 = speedButton(ToolBar1, 169, 2, QCoreApplication::translate("TControlForm", "多节"));
    SpeedButton4 = speedButton(ToolBar1, 222, 2, QCoreApplication::translate("TControlForm", "定位"));
    // The checked state is the record of whether the positioning panel is out; refreshdingwei and
    // SpeedButton4Click both read it.
    SpeedButton4->setCheckable(true);
    describe(ToolButton1, {}, QCoreApplication::translate("TControlForm", "从第一帧重新播放"));
    describe(ToolButton2, {}, QCoreApplication::translate("TControlForm", "暂停或继续播放"));
    describe(ToolButton3, {}, QCoreApplication::translate("TControlForm", "停止播放并关闭播放器"));
    describe(ToolButton7, {}, QCoreApplication::translate("TControlForm", "以五倍速度无声快放"));
    describe(SpeedButton1, {}, QCoreApplication::translate("TControlForm", "打开播放菜单"));
    // The button shows the section playing ("1/2"): its name stays what it is for.
    describe(SpeedButton2, QCoreApplication::translate("TControlForm", "多节"),
             QCoreApplication::translate("TControlForm", "选择要播放的节; 按钮上是正在播放的节和节数"));
    // The third argument tells translators apart equal source texts: this one names the panel, the
    // one on Button10 the jump to a frame.
    describe(SpeedButton4, QCoreApplication::translate("TControlForm", "定位", "panel"),
             QCoreApplication::translate("TControlForm", "显示或隐藏定位面板"));

    connect(ToolButton1, &QToolButton::clicked, this, [this] { ToolButton1Click(); });
    connect(ToolButton2, &QToolButton::clicked, this, [this] { ToolButton2Click(); });
    connect(ToolButton3, &QToolButton::clicked, this, [this] { ToolButton3Click(); });
    connect(ToolButton7, &QToolButton::clicked, this, [this] { ToolButton7Click(); });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    connect(SpeedButton4, &QToolButton::clicked, this, [this] { SpeedButton4Click(); });
}

// Panel2 starts hidden at y 80 and reaches down to 80 + 65 = 145, so the window has to grow before
// it can be seen. Its children are placed in the panel's own coordinates.
void TControlForm::buildPositioningPanel() {
    Panel2 = new QFrame(this);
    Panel2->setGeometry(1, 80, 280, 65);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel2->hide();

    Image1 = new CanvasImage(kBarWidth, kBarHeight, Panel2);
    Image1->move(1, 1);
    Image1->onMouseDown = [this](Qt::MouseButton b, int x, int y) { Image1MouseDown(b, x, y); };
    Image1->onMouseMove = [this](Qt::MouseButtons b, int x, int y) { Image1MouseMove(b, x, y); };
    Image1->onMouseUp = [this](Qt::MouseButton b, int x, int y) { Image1MouseUp(b, x, y); };

    SpeedButton5 = speedButton(Panel2, 9, 34, QCoreApplication::translate("TControlForm", "前一帧"));
    SpeedButton6 = speedButton(Panel2, 57, 34, QCoreApplication::translate("TControlForm", "后一帧"));
    Label2 = label(Panel2, 128, 40, 46, QCoreApplication::translate("TControlForm", "当前帧:"));
    Edit1 = new QLineEdit(Panel2);
    Edit1->setGeometry(176, 36, 41, 21);
    // QLineEdit has no clicked signal, so eventFilter picks the mouse release out of its events.
    Edit1->installEventFilter(this);
    Button10 = new QPushButton(QCoreApplication::translate("TControlForm", "定位"), Panel2);
    Button10->setGeometry(223, 36, 49, 21);
    Button10->setAutoDefault(false);
    // Off the panel's edge: it only takes the focus away from Edit1 while frames run.
    Edit2 = new QLineEdit(Panel2);
    Edit2->setGeometry(-888, 44, 41, 21);
    Edit2->setFocusPolicy(Qt::ClickFocus);

    describe(Image1, QCoreApplication::translate("TControlForm", "定位条"),
             QCoreApplication::translate("TControlForm", "拖动或点击以选择要显示的帧"));
    describe(SpeedButton5, QCoreApplication::translate("TControlForm", "前一帧", "accessible name"),
             QCoreApplication::translate("TControlForm", "暂停并显示前一帧"));
    describe(SpeedButton6, QCoreApplication::translate("TControlForm", "后一帧", "accessible name"),
             QCoreApplication::translate("TControlForm", "暂停并显示后一帧"));
    Label2->setBuddy(Edit1);
    describe(Edit1, {}, QCoreApplication::translate("TControlForm", "输入帧号, 按回车或定位转到该帧"));
    describe(Button10, QCoreApplication::translate("TControlForm", "定位", "go to frame"),
             QCoreApplication::translate("TControlForm", "转到输入的帧"));

    connect(SpeedButton5, &QToolButton::clicked, this, [this] { SpeedButton5Click(); });
    connect(SpeedButton6, &QToolButton::clicked, this, [this] { SpeedButton6Click(); });
    connect(Button10, &QPushButton::clicked, this, [this] { Button10Click(); });
}

bool TControlForm::gone() const { return playback_.state().closing(); }

// The size is fixed in both directions, so a new height means fixing it again; the width stays
// kClientWidth.
void TControlForm::setClientHeight(int height) { setFixedSize(kClientWidth, height); }

// --- what the engine shows here ---

void TControlForm::setToolButton(engine::ToolButton button, bool down, bool enabled) {
    // Any value other than ToolButton2 lands on ToolButton7.
    QToolButton* b = button == engine::ToolButton::ToolButton2 ? ToolButton2 : ToolButton7;
    // setChecked does not emit clicked, so showing a state here cannot start the matching click
    // handler and run a command again.
    b->setChecked(down);
    b->setEnabled(enabled);
}

void TControlForm::setFrameLabel(const std::string& text) {
    Label1->setText(QString::fromStdString(text));
    // Painted at once rather than at the next turn of the event loop, so the text keeps up with
    // playback code that has not yet returned.
    Label1->repaint();
}

void TControlForm::showSpeed(std::int32_t speed) {
    SpeedLabel->setText(QString::fromStdString(engine::speedText(speed)));
    SpeedLabel->setVisible(speed != engine::kNormalSpeed);
}

// Does nothing while the panel is folded in, which leaves its contents out of date;
// SpeedButton4Click therefore calls this when the panel opens.
void TControlForm::refreshdingwei(std::int32_t number) {
    if (!SpeedButton4->isChecked()) return;
    // At every frame while the panel is out: Edit1 cannot keep the focus during playback.
    if (isVisible()) Edit2->setFocus();
    Edit1->setText(QString::number(number));
    // Equal positions draw the black thumb alone, without a blue target.
    drawPositionBarAt(playback_.state().nextFrame, playback_.state().nextFrame);
}

void TControlForm::drawKeyFrameBar(std::int32_t markCount, std::int32_t current) {
    keyFrameBar_->markCount = markCount;
    keyFrameBar_->current = current;
    keyFrameBar_->draw();
}

void TControlForm::setSectionsButton(bool enabled, const std::string& caption) {
    SpeedButton2->setEnabled(enabled);
    SpeedButton2->setText(QString::fromStdString(caption));
}

// Each item carries its one-based number as text: the first caption gets "1", which N1Click turns
// into section 0. The actions belong to PopupMenu1; the returned pointers only let the caller
// reach them and must not be deleted by it.
std::vector<QAction*> TControlForm::addSectionItems(const std::vector<std::string>& captions) {
    std::vector<QAction*> items;
    for (std::size_t i = 0; i < captions.size(); ++i) {
        QAction* item = PopupMenu1->addAction(QString::fromStdString(captions[i]));
        item->setData(QString::number(i + 1));
        // Captures the item by value, since the loop variable is gone by the time the action is
        // triggered.
        connect(item, &QAction::triggered, this, [this, item] { N1Click(item); });
        items.push_back(item);
    }
    return items;
}

// Draws the progress of a long seek as a blue strip under the track. g is the x where the strip
// ends, not its length: 100 fills x 2 to 99, and 2 or less draws nothing. The strip is not erased
// here; the next drawpositionbar clears the whole canvas.
void TControlForm::drawCatchUpProgress(std::int32_t g) {
    {
        // The inner block ends this painter before repaint() reads the same image.
        QPainter p(&Image1->canvas());
        if (g > 2) p.fillRect(2, 18, g - 2, 4, Qt::blue);
    }
    // The seek does not return to the event loop until it is done.
    Image1->repaint();
}

void TControlForm::setMenuAllowed(bool allowed) { SpeedButton1->setEnabled(allowed); }

// --- the toolbar ---

void TControlForm::ToolButton1Click() {
    if (!gone()) playback_.run(engine::PlaybackCommand::Restart);
}

void TControlForm::ToolButton2Click() {
    if (!gone()) playback_.run(engine::PlaybackCommand::Pause);
    // The button toggled itself on the click; it shows the pause state whatever came of it.
    const engine::ToolButtonState& state = playback_.state().marks[engine::ToolButton::ToolButton2];
    setToolButton(engine::ToolButton::ToolButton2, state.down, state.enabled);
}

void TControlForm::ToolButton3Click() {
    if (!gone()) playback_.run(engine::PlaybackCommand::Exit);
}

// As with ToolButton2, Qt has already flipped the button when this runs, so its look is set again
// from the session's marks, also when no command was run.
void TControlForm::ToolButton7Click() {
    if (!gone()) playback_.run(engine::PlaybackCommand::Fast);
    const engine::ToolButtonState& state = playback_.state().marks[engine::ToolButton::ToolButton7];
    setToolButton(engine::ToolButton::ToolButton7, state.down, state.enabled);
}

void TControlForm::SpeedButton1Click() {
    if (gone()) return;
    // popup() returns at once, so playback goes on while the menu is open. The menu's corner is
    // put at the lower left of the button.
    playbackMenu_.popup(SpeedButton1->mapToGlobal(QPoint(0, SpeedButton1->height())));
}

void TControlForm::SpeedButton2Click() {
    if (gone()) return;
    PopupMenu1->popup(SpeedButton2->mapToGlobal(QPoint(0, SpeedButton2->height())));
}

void TControlForm::SpeedButton4Click() {
    // Qt toggles before it emits clicked, so this is already the new state.
    if (SpeedButton4->isChecked()) {
        setClientHeight(kFoldedOutHeight);
        Panel2->show();
        // nextFrame doubles as the one-based number of the frame on screen: with index 4 showing,
        // nextFrame is 5 and Edit1 shows 5.
        if (!gone()) refreshdingwei(playback_.state().nextFrame);
    } else {
        Panel2->hide();
        setClientHeight(kFoldedInHeight);
    }
}

// --- the positioning panel ---

void TControlForm::pause() {
    // The same command pauses and resumes, so it is run only while the pause mark is off;
    // otherwise a second call would set playback going again.
    if (!playback_.state().marks.checked(engine::MenuItem::N6)) playback_.run(engine::PlaybackCommand::Pause);
}

// Turns an x on the bar into a zero-based frame index, leaving out 2 pixels at either end. With
// 100 frames and a width of 276, x 138 gives 100 * 136 / 272 = 50, and x 274 gives 100, which is
// clamped to 99. A drag beyond the left edge gives a negative value and ends at 0.
std::int32_t TControlForm::positionBarFrame(std::int32_t frameCount, int x, int width) {
    // Without frames there is no index to return, and a width of 4 would divide by zero.
    if (frameCount <= 0 || width <= 4) return 0;
    // The cast comes before the multiplication, so a large frame count times x cannot overflow an
    // int.
    const double t = std::trunc(static_cast<double>(frameCount) * (x - 2) / (width - 4));
    return static_cast<std::int32_t>(std::clamp(t, 0.0, static_cast<double>(frameCount - 1)));
}

// Repaints the whole bar: p is the current position, drawn black, t the target, drawn blue when it
// differs, and last the highest frame index, not the number of frames.
void TControlForm::drawpositionbar(QImage& canvas, int width, int height, std::int32_t last, std::int32_t p,
                                   std::int32_t t) {
    // For a height of 25 this is 12, so a thumb spans y 1 to 11 with its tip just above the track.
    const int h = height / 2;
    QPainter painter(&canvas);
    painter.fillRect(0, 0, width, height, palette().color(QPalette::Button));
    // The track: a 2-pixel line at y h + 1, from x 2 up to (not including) W - 2.
    painter.fillRect(2, h, width - 4, 2, Qt::black);

    auto thumb = [&](int x, const QColor& colour) {
        const QPoint outline[] = {{x, h - 1}, {x + 2, h - 6}, {x + 2, h - 11}, {x - 2, h - 11}, {x - 2, h - 6}, {x, h - 1}};
        painter.setPen(QPen(colour, 1));
        painter.drawPolyline(outline, 6);
    };
    // A single frame has last 0, which must not become a divisor. With width 276, p 50 and last 99
    // the thumb stands at x 139.
    const float f = last == 0 ? 0.0f : static_cast<float>(p) / static_cast<float>(last);
    thumb(static_cast<int>(static_cast<float>(width) * f), Qt::black);
    // The blue thumb is drawn second, so it covers the black one where they overlap.
    if (t != p) {
        const double x = last == 0 ? 0.0 : static_cast<double>(width) * t / last;
        thumb(static_cast<int>(x), Qt::blue);
    }
}

void TControlForm::drawPositionBarAt(std::int32_t p, std::int32_t t) {
    QImage& canvas = Image1->canvas();
    drawpositionbar(canvas, canvas.width(), canvas.height(), playback_.state().frameCount - 1, p, t);
    // Queues a paint, so several moves in quick succession may share one; drawCatchUpProgress
    // cannot wait for that and repaints.
    Image1->update();
}

void TControlForm::Image1MouseDown(Qt::MouseButton, int, int) {
    // Pausing at the press keeps refreshdingwei from overwriting Edit1 and the blue thumb at every
    // frame while the user drags.
    if (!gone()) pause();
}

void TControlForm::Image1MouseMove(Qt::MouseButtons buttons, int x, int) {
    if (gone() || !(buttons & Qt::LeftButton) || playback_.state().frameCount <= 0) return;
    // Shown while dragging; nothing is sought before the release.
    const std::int32_t t = positionBarFrame(playback_.state().frameCount, x, Image1->width());
    // Frame numbers are shown from 1, indexes count from 0: index 50 is shown as 51, and
    // Button10Click subtracts the 1 again.
    Edit1->setText(QString::number(t + 1));
    drawPositionBarAt(playback_.state().nextFrame, t);
}

// The seek happens here, from the release position alone, so a plain click without a drag works
// the same way.
void TControlForm::Image1MouseUp(Qt::MouseButton, int x, int) {
    if (gone() || playback_.state().frameCount <= 0) return;
    const std::int32_t t = positionBarFrame(playback_.state().frameCount, x, Image1->width());
    if (t == playback_.state().nextFrame) {
        // No command runs in this case, so the bar is redrawn to clear a blue thumb the drag may
        // have left.
        drawPositionBarAt(t, t);
        return;
    }
    playback_.run(engine::PlaybackCommand::ShowFrame, t);
}

void TControlForm::SpeedButton5Click() {
    if (gone()) return;
    // Comes before nextFrame is read, so that the index is worked out from the paused position.
    pause();
    // nextFrame - 1 is on the screen; the one before it is wanted.
    const std::int32_t p = playback_.state().nextFrame - 2;
    // On the first frame nextFrame is 1 and p is -1: nothing is sought, but playback stays paused.
    if (p < 0) return;
    playback_.run(engine::PlaybackCommand::ShowFrame, p);
}

void TControlForm::SpeedButton6Click() {
    if (gone()) return;
    pause();
    // One frame step, run here as the synchronous WM_FRAMESTEP would run it.
    playback_.run(engine::PlaybackCommand::NextFrame);
}

void TControlForm::Button10Click() {
    if (gone()) return;
    // Pauses before the entry is checked, so playback stops for a bad number too.
    pause();
    bool ok = false;
    // ok is false for empty text, for anything but a decimal number and for a value too large for
    // an int.
    const int n = Edit1->text().trimmed().toInt(&ok, 10);
    // Accepts 1 to frameCount; with no frames, every number is refused.
    if (!ok || n < 1 || n > playback_.state().frameCount) {
        view_.showMessage(QCoreApplication::translate("TControlForm", kBadFrameNumber).toStdString());
        Edit1->setFocus();
        return;
    }
    if (n - 1 == playback_.state().nextFrame) return;
    playback_.run(engine::PlaybackCommand::ShowFrame, n - 1);
}

// Lets the user type a frame number during playback. Playback has to pause first, because
// refreshdingwei moves the focus to Edit2 at each frame; only then can Edit1 take the focus and
// hold it.
void TControlForm::Edit1Click() {
    // When already paused, the click keeps its normal effect: the caret stays where it was put and
    // nothing is selected anew.
    if (gone() || playback_.state().marks.checked(engine::MenuItem::N6)) return;
    playback_.run(engine::PlaybackCommand::Pause);
    Edit1->setFocus();
    Edit1->selectAll();
}

bool TControlForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Edit1Click();
    }
    // The release is passed on, not swallowed, so Edit1 still finishes its own handling of the
    // click.
    return QWidget::eventFilter(watched, event);
}

// --- the key-frame bar ---

void TControlForm::Image2MouseDown(Qt::MouseButton, int x, int) {
    if (!gone()) keyFrameBar_->press(x);
}

void TControlForm::Image2MouseMove(Qt::MouseButtons, int x, int) {
    if (!gone()) keyFrameBar_->move(x);
}

void TControlForm::Image2MouseUp(Qt::MouseButton, int, int) {
    // No position is passed: the bar has to go by what press and move told it.
    if (!gone()) keyFrameBar_->release();
}

// --- the sections menu and the close box ---

void TControlForm::N1Click(QAction* item) {
    // Serves N1 and the items made by addSectionItems alike; what happens depends on the item's
    // data, not on its caption.
    if (gone()) return;
    const QString hint = item->data().toString();
    if (hint == QString::fromUtf8(kCoverHint)) return;
    bool ok = false;
    const int n = hint.toInt(&ok);
    // "2" runs section 1. Data that is not a number, or is below 1, is ignored.
    if (ok && n >= 1) playback_.run(engine::PlaybackCommand::Section, n - 1);
}

void TControlForm::closeEvent(QCloseEvent* event) {
    // Hidden, not destroyed; the playback menu's "控制窗体" loses its check mark, also while the
    // section disables that item.
    if (!gone()) playback_.run(engine::PlaybackCommand::ControlWindowClosed);
    // Accepted also when the session is closing and the command above was skipped, so the window
    // still disappears.
    event->accept();
}

}  // namespace sr::ui
