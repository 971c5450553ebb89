/*
 * Shows the playback's picture in the main window and turns menu choices, keys and mouse clicks
 * into commands for playback_. Commands go out through playback_.run; changes come back through
 * stateChanged, which updates the menu and the control window, and through the window, display and
 * message methods that the playback calls on this same object. The first show schedules FormShow,
 * and only when a section has been prepared is the offer to continue from a kept position made.
 * That position is written by keepPosition on close or program exit, using the frame period
 * stateChanged noted while the section played.
 */
#include "ui/play_form.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <iostream>
#include <span>
#include <utility>

#include "engine/player_keys.h"
#include "ui/control_form.h"
#include "ui/jd_form.h"
#include "engine/play_speed.h"
#include "ui/plain_text.h"
#include "ui/player_key_names.h"
#include "ui/resume_offer.h"
#include "ui/resume_store.h"
#include "ui/speed_setting.h"
#include "ui/widget_fonts.h"

namespace sr::ui {

namespace {

// The code the KeyDown command is given for Escape. Qt::Key_Escape has another value, so
// keyPressEvent translates it.
constexpr int kEscapeKey = 27;
constexpr int kMenuFontPixels = 13;

// Windows colours hold red in the lowest byte, then green, then blue: 0x0000FF becomes QColor(255,
// 0, 0), which is red. The top byte is ignored.
QColor colourOf(std::uint32_t windowsColour) {
    return QColor(static_cast<int>(windowsColour & 0xFF), static_cast<int>((windowsColour >> 8) & 0xFF),
                  static_cast<int>((windowsColour >> 16) & 0xFF));
}

QScreen* screenOf(const QWidget* widget) {
    QScreen* s = widget->screen();
    return s ? s : QGuiApplication::primaryScreen();
}

// items_ is indexed by the enum's value, and syncMenu casts the index back, so the values must run
// from 0 without gaps.
std::size_t indexOf(engine::MenuItem item) { return static_cast<std::size_t>(item); }

}  // namespace

// playback_ is handed *painter_, so painter_ has to be declared before it in the class: members
// are built in the order of their declaration, whatever the order of this list.
TPlayForm::TPlayForm(PlayFormServices services, QWidget* parent)
    : QWidget(parent),
      painter_(qt::makeQtPainter()),
      playback_(engine::PlaybackServices{services.timers, services.sound, services.startEvent, services.tempFiles,
                                         messages_, *painter_, {*this, *this, this, this, this, this}}) {
    // As designed: no border, maximised, white, "Play".
    setWindowTitle("Play");
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setFocusPolicy(Qt::StrongFocus);
    // Left off so that Qt fills the background before paintEvent, which paints no more than the
    // picture and nothing at all while there is none.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The menu comes first: the control window takes a reference to PopupMenu1, which buildMenu
    // creates.
    buildMenu();
    controlForm_ = std::make_unique<TControlForm>(playback_, *PopupMenu1, *this);
    resumeOffer_ = new ResumeOffer(this);
    applyWindowMode();
}

// Defined here, where TControlForm and TJdForm are complete types, as deleting them through
// unique_ptr requires.
TPlayForm::~TPlayForm() = default;

// --- the playback menu ---

QAction* TPlayForm::addItem(const char* caption, bool checkable, engine::PlaybackCommand command) {
    QAction* item = PopupMenu1->addAction(QCoreApplication::translate("TPlayForm", caption));
    item->setCheckable(checkable);
    // A checkable item has already toggled itself when this runs. syncMenu then sets the mark to
    // what the playback really holds, which puts it back if the command was not carried out.
    connect(item, &QAction::triggered, this, [this, command] {
        playback_.run(command);
        syncMenu();
    });
    return item;
}

void TPlayForm::buildMenu() {
    using C = engine::PlaybackCommand;
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setFont(songFont(kMenuFontPixels));
    // QT_TRANSLATE_NOOP only marks the literal for the translation tools. The lookup happens in
    // addItem, so the context "TPlayForm" must be the same in both places.
    N1 = addItem(QT_TRANSLATE_NOOP("TPlayForm", "全屏幕"), true, C::FullScreen);
    N10 = addItem(QT_TRANSLATE_NOOP("TPlayForm", "显示时间"), true, C::ShowTime);
    N2 = addItem(QT_TRANSLATE_NOOP("TPlayForm", "自动缩放"), true, C::AutoScale);
    N3 = addItem(QT_TRANSLATE_NOOP("TPlayForm", "循环播放"), true, C::Loop);
    N9 = PopupMenu1->addSeparator();
    N4 = addItem(QT_TRANSLATE_NOOP("TPlayForm", "重新开始"), false, C::Restart);
    N6 = addItem(QT_TRANSLATE_NOOP("TPlayForm", "暂停"), true, C::Pause);
    N12 = addItem(QT_TRANSLATE_NOOP("TPlayForm", "快速播放"), true, C::Fast);
    buildSpeedMenu();
    buildVolumeMenu();
    N5 = PopupMenu1->addSeparator();
    N11 = addItem(QT_TRANSLATE_NOOP("TPlayForm", "控制窗体"), true, C::ControlWindow);
    // Not the engine's: where recordings were left is the player's own setting.
    remember = PopupMenu1->addAction(QCoreApplication::translate("TPlayForm", "记住播放位置"));
    remember->setCheckable(true);
    // toggled also fires when the mark is set from code, which is why rememberPositions blocks the
    // item's signals while it loads the setting.
    connect(remember, &QAction::toggled, this, [this](bool on) {
        if (settings_) setRememberingPositions(*settings_, on);
    });
    N14 = PopupMenu1->addSeparator();
    N7 = addItem(QT_TRANSLATE_NOOP("TPlayForm", "结束自动退出"), true, C::ExitAtEnd);
    N8 = addItem(QT_TRANSLATE_NOOP("TPlayForm", "退出"), false, C::Exit);
    N13 = PopupMenu1->addSeparator();

    using M = engine::MenuItem;
    // syncMenu goes through the whole of items_ and dereferences each entry, so all of them have
    // to be filled before the call below.
    items_[indexOf(M::N1)] = N1;
    items_[indexOf(M::N2)] = N2;
    items_[indexOf(M::N3)] = N3;
    items_[indexOf(M::N4)] = N4;
    items_[indexOf(M::N6)] = N6;
    items_[indexOf(M::N7)] = N7;
    items_[indexOf(M::N8)] = N8;
    items_[indexOf(M::N10)] = N10;
    items_[indexOf(M::N11)] = N11;
    items_[indexOf(M::N12)] = N12;
    syncMenu();
}

void TPlayForm::buildSpeedMenu() {
    SpeedMenu = PopupMenu1->addMenu(QCoreApplication::translate("TPlayForm", "播放速度"));
    auto* group = new QActionGroup(SpeedMenu);
    // The items are stored in the order of playSpeeds(). syncMenu and keyPressEvent rely on this,
    // using one index for both lists.
    for (const std::int32_t speed : engine::playSpeeds()) {
        QAction* item = SpeedMenu->addAction(QString::fromStdString(engine::speedText(speed)));
        item->setCheckable(true);
        item->setActionGroup(group);
        connect(item, &QAction::triggered, this, [this, speed] {
            playback_.run(engine::PlaybackCommand::Speed, speed);
            // Only a speed the playback took is kept for the next recording.
            if (playback_.state().speed == speed) rememberSpeed(speed);
            syncMenu();
        });
        speedItems_.push_back(item);
    }
}

void TPlayForm::buildVolumeMenu() {
    VolumeMenu = PopupMenu1->addMenu(QCoreApplication::translate("TPlayForm", "音量"));
    muteItem_ = VolumeMenu->addAction(QCoreApplication::translate("TPlayForm", "静音"));
    muteItem_->setCheckable(true);
    // The item has toggled itself already: its mark is what was asked for.
    connect(muteItem_, &QAction::triggered, this, [this](bool checked) { chooseMuted(checked); });
    VolumeMenu->addSeparator();
    for (const std::int32_t percent : {100, 75, 50, 25}) {
        QAction* item = VolumeMenu->addAction(QStringLiteral("%1%").arg(percent));
        item->setCheckable(true);
        // These items are in no action group, so choosing the one already checked unchecks it;
        // syncMenu at the end of chooseVolume checks it again.
        connect(item, &QAction::triggered, this, [this, percent] { chooseVolume(percent); });
        volumeItems_.emplace_back(item, percent);
    }
}

// Serves the menu items and the volume keys alike. The state is read back after the command, so a
// volume the playback did not take is not remembered.
void TPlayForm::chooseVolume(std::int32_t percent) {
    playback_.run(engine::PlaybackCommand::Volume, percent);
    if (playback_.state().volume == percent) rememberVolume(percent);
    syncMenu();
}

// Works like chooseVolume: the wish is remembered only if the playback's state agrees with it
// afterwards.
void TPlayForm::chooseMuted(bool muted) {
    playback_.run(engine::PlaybackCommand::Mute, muted ? 1 : 0);
    if (playback_.state().muted == muted) rememberMuted(muted);
    syncMenu();
}

QAction* TPlayForm::menuItem(engine::MenuItem item) const { return items_[indexOf(item)]; }

// Copies the playback's marks, speed, volume and mute into the menu. setChecked emits toggled but
// not triggered, and the commands hang on triggered, so refreshing the marks runs none of them.
void TPlayForm::syncMenu() {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto item = static_cast<engine::MenuItem>(i);
        items_[i]->setChecked(playback_.state().marks.checked(item));
        items_[i]->setEnabled(playback_.state().marks.enabled(item));
    }
    // Fast play is a speed of its own: while it runs, the others wait.
    SpeedMenu->setEnabled(!playback_.state().marks.checked(engine::MenuItem::N12));
    const auto speeds = engine::playSpeeds();
    for (std::size_t i = 0; i < speedItems_.size(); ++i) speedItems_[i]->setChecked(speeds[i] == playback_.state().speed);
    // A volume the keys set between two of the items checks none of them.
    muteItem_->setChecked(playback_.state().muted);
    for (const auto& [item, percent] : volumeItems_) item->setChecked(percent == playback_.state().volume);
}

// --- what the engine's state shows in the windows ---

void TPlayForm::stateChanged(const engine::PlaybackState& state, engine::StateChange change) {
    using engine::StateChange;
    // The teardown forgets the section's period before the window hears of it: it is noted while
    // the section plays.
    if (!state.closing() && state.framePeriod > 0) sectionPeriod_ = {state.section, state.framePeriod};
    switch (change) {
        case StateChange::Marks:
            // Pause and fast play are shown both in the menu and on the control window's toolbar,
            // so one change refreshes both.
            syncMenu();
            for (engine::ToolButton button : {engine::ToolButton::ToolButton2, engine::ToolButton::ToolButton7})
                controlForm_->setToolButton(button, state.marks[button].down, state.marks[button].enabled);
            break;
        case StateChange::MenuAllowed:
            // Kept here as well, because contextMenuEvent and the full-screen key ask for it
            // later.
            menuAllowed_ = state.menuAllowed;
            controlForm_->setMenuAllowed(state.menuAllowed);
            break;
        case StateChange::Caption: setWindowTitle(literalWindowTitle(state.caption)); break;
        case StateChange::FrameLabel: controlForm_->setFrameLabel(state.frameLabel); break;
        case StateChange::Position: controlForm_->refreshdingwei(state.position); break;
        case StateChange::KeyFrameBar:
            controlForm_->drawKeyFrameBar(state.keyFrameBar.markCount, state.keyFrameBar.current);
            break;
        case StateChange::SectionsButton:
            controlForm_->setSectionsButton(state.sectionsButton.enabled, state.sectionsButton.caption);
            break;
        case StateChange::SectionItems: addSectionItems(state.sectionItems); break;
        case StateChange::CatchUp: controlForm_->drawCatchUpProgress(state.catchUp); break;
        case StateChange::Speed:
            syncMenu();
            controlForm_->showSpeed(state.speed);
            break;
        case StateChange::Volume: syncMenu(); break;
    }
}

void TPlayForm::contextMenuEvent(QContextMenuEvent* event) {
    // popup opens the menu without waiting for a choice. The event is accepted even when the menu
    // is not allowed, so it does not travel on to a parent.
    if (menuAllowed_) PopupMenu1->popup(event->globalPos());
    event->accept();
}

void TPlayForm::addSectionItems(const std::vector<std::string>& captions) {
    // The control window creates the items, and each gets a twin at the end of the playback menu.
    // The twin carries the same text and data, so N1Click can be given either of them.
    const std::vector<QAction*> sectionItems = controlForm_->addSectionItems(captions);
    for (QAction* sectionItem : sectionItems) {
        QAction* item = PopupMenu1->addAction(sectionItem->text());
        item->setData(sectionItem->data());
        // The sections menu's handler serves both menus.
        connect(item, &QAction::triggered, this, [this, item] { controlForm_->N1Click(item); });
    }
}

// --- the window ---

void TPlayForm::applyWindowSettings(const engine::WindowSettings& settings) {
    QPalette p = palette();
    p.setColor(QPalette::Window, colourOf(settings.colour));
    setPalette(p);
    setWindowTitle(literalWindowTitle(settings.title));
    // Message boxes go on using this title after a Caption change has replaced the window's. It
    // keeps its doubled "[*]", since Qt reads a box's title by the same rule.
    applicationTitle_ = windowTitle();
    bordered_ = settings.bordered;
    maximized_ = settings.maximized;
    applyWindowMode();
    // The position comes after the mode, because centring measures the outer size, which depends
    // on whether there is a border.
    if (settings.positionGiven)
        moveWindow(settings.left, settings.top);
    else
        centreWindow();
}

void TPlayForm::setBordered(bool bordered) {
    bordered_ = bordered;
    applyWindowMode();
}

void TPlayForm::setMaximized(bool maximized) {
    maximized_ = maximized;
    applyWindowMode();
}

void TPlayForm::applyWindowMode() {
    // Noted before the flags change, as afterwards the window no longer tells whether it was on
    // the screen.
    const bool visible = isVisible();
    // A window without border that is maximised covers the whole screen, panels included.
    const bool frameless = !bordered_;
    if (frameless != bool(windowFlags() & Qt::FramelessWindowHint)) setWindowFlag(Qt::FramelessWindowHint, frameless);
    Qt::WindowStates state = Qt::WindowNoState;
    if (maximized_) state = bordered_ ? Qt::WindowMaximized : Qt::WindowFullScreen;
    setWindowState(state);
    // Changing the flags hides a window. The teardown's last change of mode leaves it hidden: the
    // program ends right after it.
    if (visible && !isVisible() && !playback_.state().closing()) show();
}

// resize counts the area inside the border, whereas the move in moveWindow places the outer corner
// of the frame.
void TPlayForm::setClientSize(std::int32_t width, std::int32_t height) { resize(width, height); }

void TPlayForm::moveWindow(std::int32_t left, std::int32_t top) { move(left, top); }

void TPlayForm::centreWindow() {
    // The available area leaves out the desktop's panels. For 1920 x 1040 at (0, 0) and an outer
    // size of 800 x 600 the window goes to (560, 220); on a second screen, left() and top() add
    // that screen's offset.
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
    // The whole screen, panels included, unlike the available area centreWindow uses.
    const QSize s = screenOf(this)->geometry().size();
    return {s.width(), s.height()};
}

// The picture's rectangle in window coordinates, used both for repainting and for deciding whether
// a click hit the picture.
QRect TPlayForm::image1() const { return QRect(area_.left, area_.top, area_.width, area_.height); }

void TPlayForm::displayAreaChanged(const engine::DisplayArea& area) {
    area_ = area;
    // The whole window is repainted, not just the new area, so that the background covers what the
    // picture leaves when it moves or shrinks.
    update();
}

// The area is unchanged here, so repainting the picture's rectangle is enough. update only queues
// the painting, and several calls may end in one paintEvent.
void TPlayForm::repaintDisplay() { update(image1()); }

void TPlayForm::paintEvent(QPaintEvent*) {
    const Bitmap& image = playback_.displayImage();
    // Before there is a picture, the background Qt has filled in is all that shows.
    if (image.empty()) return;
    // The display image's pixels, drawn without a copy; frames are opaque.
    const QImage picture(reinterpret_cast<const uchar*>(image.pixels.data()), image.width, image.height,
                         image.width * 4, QImage::Format_RGB32);
    QPainter painter(this);
    // Drawn at the picture's own size: area_ gives only the corner, so no fitting to the area
    // takes place here.
    painter.drawImage(QPoint(area_.left, area_.top), picture);
}

void TPlayForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The command carries no size; clientSize gives the new one.
    playback_.run(engine::PlaybackCommand::Resize);
}

void TPlayForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Changing the window flags hides the window and applyWindowMode shows it again, so this event
    // can come more than once. Without the guard FormShow would be run again.
    if (shown_) return;
    shown_ = true;
    // Prepared once the window stands on the screen, from the event loop.
    QTimer::singleShot(0, this, [this] {
        playback_.FormShow();
        // A first section that could not be prepared (its message has been shown) leaves nothing
        // to play: the program ends with a failure.
        if (!playback_.sectionPrepared()) {
            // exit only asks the event loop to end and then returns, so the return below is what
            // skips the offer.
            QCoreApplication::exit(1);
            return;
        }
        offerToContinue();
    });
}

// The settings object is not owned and must stay alive as long as this window uses it. With null,
// nothing is offered or kept and the menu item starts unchecked.
void TPlayForm::rememberPositions(QSettings* settings, std::string identity, bool offer) {
    settings_ = settings;
    identity_ = std::move(identity);
    offerResume_ = offer;
    // Without the blocker, setChecked would emit toggled and write the value just read back to the
    // settings.
    const QSignalBlocker quiet(remember);
    remember->setChecked(settings_ && rememberingPositions(*settings_));
}

void TPlayForm::offerToContinue() {
    if (!settings_ || !offerResume_ || !remember->isChecked() || playback_.state().closing()) return;
    const std::optional<engine::ResumePoint> point = loadResumePositions(*settings_).findLatest(identity_);
    // Sections count from 0: with three sections, 0 to 2 pass, and a kept position in section 3 is
    // not offered.
    if (!point || point->section >= playback_.state().sectionCount) return;
    // The lambda runs after this function has returned, so it captures a copy of the point.
    const engine::ResumePoint at = *point;
    resumeOffer_->offer(QString::fromStdString(engine::clockText(at.ms)), [this, at] {
        // The offer may be accepted much later, so the teardown is checked for again.
        if (playback_.state().closing()) return;
        // The section is changed first, because the kept frame number belongs to it.
        if (at.section != playback_.state().section) playback_.run(engine::PlaybackCommand::Section, at.section);
        playback_.run(engine::PlaybackCommand::ShowFrame, at.frame);
    });
}

// Writes where the recording was left. It does nothing without settings, an identity or frames, or
// if the noted period belongs to another section than the current one.
void TPlayForm::keepPosition() {
    const engine::PlaybackState& s = playback_.state();
    if (!settings_ || !remember->isChecked() || identity_.empty() || !sectionPeriod_ ||
        sectionPeriod_->first != s.section || s.frameCount <= 0)
        return;
    // Held in 64 bits so that both products below are computed in 64 bits and a long section does
    // not overflow.
    const std::int64_t period = sectionPeriod_->second;
    // nextFrame is one past the frame shown: 251 means frame 250, which with a period of 40 gives
    // position 10000. Before the first frame, 0 - 1 is raised to 0.
    const std::int32_t shown = std::max(s.nextFrame - 1, 0);
    // The stored positions are loaded afresh and saved as a whole, so this recording's entry is
    // added to what is already there.
    engine::ResumePositions positions = loadResumePositions(*settings_);
    positions.remember(identity_, {s.section, shown, shown * period}, s.frameCount * period);
    saveResumePositions(*settings_, positions);
    sectionPeriod_.reset();  // kept once, whichever way the window goes
}

void TPlayForm::keyPressEvent(QKeyEvent* event) {
    event->accept();
    // Enter belongs to the offer only while it stands; otherwise it goes through the key lookup
    // like the rest.
    if (resumeOffer_->offering() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        resumeOffer_->accept();
        return;
    }
    if (const std::optional<engine::KeyCommand> key = engine::keyCommand(playerKeyName(*event))) {
        const auto run = [this](engine::PlaybackCommand command, std::int32_t argument) {
            playback_.run(command, argument);
        };
        // True means the key is dealt with. The actions below are left to this window, as they
        // store a setting, need the menu's permission or open a window.
        if (engine::runPlayerKey(*key, playback_.state(), run)) return;
        if (key->action == engine::KeyAction::Speed) {
            // As the speed menu's item would: the speed taken is kept for the next recording.
            const std::int32_t speed = engine::neighbourSpeed(playback_.state().speed, key->amount);
            const std::span<const std::int32_t> speeds = engine::playSpeeds();
            // trigger runs the menu item's own handler, with its command, its remembering and its
            // syncMenu. A speed that is not in the list triggers nothing.
            if (const auto at = std::find(speeds.begin(), speeds.end(), speed); at != speeds.end())
                speedItems_[static_cast<std::size_t>(at - speeds.begin())]->trigger();
        } else if (key->action == engine::KeyAction::Mute) {
            // The key carries no wanted state, so the opposite of the present one is asked for.
            chooseMuted(!playback_.state().muted);
        } else if (key->action == engine::KeyAction::Volume) {
            // The step is cut off at the ends: from 95, an amount of 10 gives 100, and from 5, an
            // amount of -10 gives 0.
            chooseVolume(std::clamp(playback_.state().volume + key->amount, 0, 100));
        } else if (key->action == engine::KeyAction::FullScreen && playback_.state().menuAllowed)
            playback_.run(engine::PlaybackCommand::FullScreen);
        else if (key->action == engine::KeyAction::ShowKeys)
            makeKeyListWindow(this)->show();
        // A recognised key stops here even if it had no effect, so it is not sent on as KeyDown
        // too.
        return;
    }
    // Every other key ends here; only Escape does something.
    playback_.run(engine::PlaybackCommand::KeyDown, event->key() == Qt::Key_Escape ? kEscapeKey : 0);
}

void TPlayForm::mouseReleaseEvent(QMouseEvent* event) {
    // exchange reads the flag and clears it in one step, so a double click swallows a single
    // release and the next click works as usual.
    if (std::exchange(doubleClickRelease_, false)) return;
    if (event->button() == Qt::LeftButton && image1().contains(event->position().toPoint()))
        playback_.run(engine::PlaybackCommand::Pause);
}

void TPlayForm::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt reports a double click as press, release, double click, release: a second click on the
    // picture would resume what the first one paused (and restart the sound).
    doubleClickRelease_ = event->button() == Qt::LeftButton;
}

void TPlayForm::closeEvent(QCloseEvent* event) {
    // Must come before Close: the teardown clears state that keepPosition reads.
    keepPosition();
    playback_.run(engine::PlaybackCommand::Close);
    event->accept();
}

// --- the control window ---

bool TPlayForm::controlWindowVisible() const { return controlForm_->isVisible(); }

void TPlayForm::showControlWindow() { controlForm_->show(); }

// The window is only hidden, so it keeps its contents and showControlWindow can bring it back.
void TPlayForm::closeControlWindow() { controlForm_->hide(); }

engine::Size TPlayForm::controlWindowSize() const {
    const QSize s = controlForm_->frameGeometry().size();
    return {s.width(), s.height()};
}

void TPlayForm::moveControlWindow(std::int32_t left, std::int32_t top) { controlForm_->move(left, top); }

// --- messages and progress ---

void TPlayForm::showMessage(const std::string& text) {
    // Also on stderr, where a run without a screen (offscreen) can be followed.
    std::cerr << "screenreel-player: " << text << '\n';
    // With nobody there to close the box, exec would wait forever; the line on stderr has to do.
    if (unattended_) return;
    QMessageBox box(QMessageBox::NoIcon, applicationTitle_, QString::fromStdString(text), QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void TPlayForm::beginProgress(std::int32_t maximum, const std::string& label) {
    // Each run gets a new window, and assigning it deletes one still open. begin handles pending
    // events until the window is exposed, so other handlers may run before it returns.
    progress_ = std::make_unique<TJdForm>(this);
    progress_->begin(maximum, label);
}

void TPlayForm::stepProgress(std::int32_t position) {
    // A step outside beginProgress and endProgress is ignored.
    if (progress_) progress_->step(position);
}

void TPlayForm::endProgress() { progress_.reset(); }

std::string TPlayForm::translate(const char* source) const {
    // The playback's texts have their own context, "Playback", apart from this window's
    // "TPlayForm". A text without a translation comes back unchanged.
    return QCoreApplication::translate("Playback", source).toStdString();
}

void TPlayForm::exitProgram() {
    // The program can end this way without a closeEvent, so the position is kept here too. If both
    // happen, the second call finds sectionPeriod_ empty and writes nothing, unless a section has
    // played in between.
    keepPosition();
    QCoreApplication::exit(0);
}

}  // namespace sr::ui
