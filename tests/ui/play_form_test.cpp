// The playback window: the first section's window settings, the first picture on the window
// colour, frame steps through the Qt event loop, the playback menu and what its items do, a click
// on the picture, Escape and the close box, the section items and the progress window.

#include "ui/play_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>

#include "ui/jd_form.h"
#include "ui/player_key_names.h"
#include "ui/resume_offer.h"
#include "ui/resume_store.h"
#include "windows_fixture.h"

namespace sr::ui::test {
namespace {

using engine::MenuItem;
using engine::PlaybackCommand;

// Sends only the release, with no press before it, so the tests that use this rely on the window
// acting when the button goes up. The buttons still held are given as none, as Qt reports them
// after a release.
void click(QWidget* target, QPoint at, Qt::MouseButton button) {
    QMouseEvent release(QEvent::MouseButtonRelease, at, target->mapToGlobal(at), button, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

// As Qt reports a double click: press, release, double click, release.
void doubleClick(QWidget* target, QPoint at) {
    // The global position is worked out once, because the four events happen at the same spot.
    const QPoint global = target->mapToGlobal(at);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        // The held buttons must match the event: a press and a double click carry the left button
        // as down, both releases carry none. Two releases reach the target, so code that acts on
        // each release would act twice.
        const bool down = type != QEvent::MouseButtonRelease;
        QMouseEvent event(type, at, global, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &event);
    }
}

// Sends the context menu event itself and not a right button press, since the event is what Qt
// derives from the mouse and hands to the widget. The reason is given as Mouse, so the position
// counts.
void rightClick(QWidget* target, QPoint at) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QCoreApplication::sendEvent(target, &event);
}

// Checks the layout twice, first as numbers from the presentation, then as pixels grabbed from the
// window, so that a correct area with a wrong paint offset still fails.
TEST(PlayFormTest, ShowsTheFirstPictureCentredOnTheWindowColour) {
    UiHarness h;
    RecordingOptions options;
    options.width = 320;
    options.height = 200;
    // Green is the middle byte, so this value reads as green whichever end holds the red.
    options.settings.windowColour = 0x0000FF00;  // green
    h.start(options);
    EXPECT_EQ(h.form->windowTitle(), "UI test");
    EXPECT_FALSE(h.form->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(h.form->size(), QSize(600, 400));
    // The picture is centred in the 600 by 400 window: (600 - 320) / 2 = 140 from the left and
    // (400 - 200) / 2 = 100 from the top.
    const engine::DisplayArea area = h.pb().presentation().displayArea();
    EXPECT_EQ(area, (engine::DisplayArea{140, 100, 320, 200}));

    // The point (5, 5) lies well outside the picture, which starts at (140, 100), so it must show
    // the bare window colour.
    const QImage shot = h.form->grab().toImage();
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(0, 255, 0));
    const Bitmap& display = h.pb().presentation().displayImage();
    // The first pixel, the middle and the last pixel of the 320 by 200 picture: a shift or a scale
    // by even a little moves at least one of them.
    for (auto [x, y] : {std::pair{0, 0}, {160, 100}, {319, 199}}) {
        // The top byte is set on both sides before comparing, so only the colours count and a
        // differing alpha byte cannot fail the check.
        EXPECT_EQ(shot.pixel(area.left + x, area.top + y) | 0xFF000000u, display.at(x, y) | 0xFF000000u)
            << x << ", " << y;
    }
}

// The fake clock only marks a step as due; the step runs when the events are processed. Both calls
// are needed here, in this order.
TEST(PlayFormTest, FrameStepsArriveThroughTheEventLoop) {
    UiHarness h;
    h.start();
    // The start has already shown frame 0, so the next one is 1 before any time has passed.
    ASSERT_EQ(h.pb().state().nextFrame, 1);
    // One frame period is 100 ms, so this makes exactly one step due. Thirty frames of 100 ms give
    // the 3 seconds in the captions below.
    h.timers.advance(100);
    processEvents();
    EXPECT_EQ(h.pb().state().nextFrame, 2);
    EXPECT_EQ(h.form->windowTitle(), "0:0/0:3 UI test");
    EXPECT_EQ(h.control().Label1->text(), "帧: 2/30 时间: 0:0/0:3");
}

// Compares the whole menu by position, so an item that is added, removed or moved has to be
// changed in the table too. The four settings are given values that differ from one another, so a
// mark taken from the wrong setting is likely to show.
TEST(PlayFormTest, TheMenuHoldsItsItemsInOrderWithTheStartingMarks) {
    UiHarness h;
    RecordingOptions options;
    options.settings.showTime = 1;
    options.settings.autoScale = 0;
    options.settings.loop = 1;
    options.settings.exitAtEnd = 0;
    h.start(options);

    struct Expected {
        const char* caption;  // "" for a separator
        bool checkable;
        bool checked;
    };
    const std::vector<Expected> expected = {
        {"全屏幕", true, false},
        {"显示时间", true, true},
        {"自动缩放", true, false},
        {"循环播放", true, true},
        {"", false, false},
        {"重新开始", false, false},
        {"暂停", true, false},
        {"快速播放", true, false},
        {"播放速度", false, false},
        {"音量", false, false},
        {"", false, false},
        {"控制窗体", true, true},
        // The player's own: on once the front end gives it a settings file (the harness gives none).
        {"记住播放位置", true, false},
        {"", false, false},
        {"结束自动退出", true, false},
        {"退出", false, false},
        {"", false, false},
    };
    // The size is asserted before the loop, because the loop indexes the actions by the positions
    // of the expected table.
    const QList<QAction*> actions = h.form->PopupMenu1->actions();
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(expected.size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const QAction* a = actions[static_cast<qsizetype>(i)];
        // An empty caption in the table stands for a separator, so this compares the kind of entry
        // before its text.
        EXPECT_EQ(a->isSeparator(), *expected[i].caption == '\0');
        EXPECT_EQ(a->text(), QString::fromUtf8(expected[i].caption));
        EXPECT_EQ(a->isCheckable(), expected[i].checkable);
        EXPECT_EQ(a->isChecked(), expected[i].checked);
        EXPECT_TRUE(a->isEnabled());
    }
    // N13 is the last separator. Section items are added behind it, so in a single recording it
    // ends the menu.
    EXPECT_EQ(h.form->N13, actions.back());
}

// One setting governs three things that must agree: the form's own flag, the menu button of the
// control window, and whether a right click opens the popup.
TEST(PlayFormTest, TheRightMouseButtonOpensTheMenuUnlessTheSettingsTakeItAway) {
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed);
        UiHarness h;
        RecordingOptions options;
        options.settings.menuAllowed = allowed ? 1 : 0;
        h.start(options);
        EXPECT_EQ(h.form->menuAllowed(), allowed);
        EXPECT_EQ(h.control().SpeedButton1->isEnabled(), allowed);
        rightClick(h.form.get(), QPoint(20, 20));
        EXPECT_EQ(h.form->PopupMenu1->isVisible(), allowed);
        // The popup is taken down within each pass, so an open menu does not outlast the window it
        // belongs to.
        h.form->PopupMenu1->hide();
    }
}

// Pause and fast play exclude each other: while one is on, the other is disabled in the menu and
// in the toolbar. Each is switched on from one place and off from the other, to show that both
// places follow the same state.
TEST(PlayFormTest, PauseAndFastPlayKeepTheMenuAndTheToolbarInStep) {
    UiHarness h;
    h.start();
    TControlForm& c = h.control();
    const platform::TimerId frameTimer = h.pb().clock().frameTimer;
    ASSERT_EQ(h.timers.periodOf(frameTimer), 100u);

    h.form->N6->trigger();  // pause
    EXPECT_FALSE((h.pb().clock().playing.load() != 0));
    EXPECT_TRUE(h.form->N6->isChecked());
    EXPECT_FALSE(h.form->N12->isEnabled());
    EXPECT_TRUE(c.ToolButton2->isChecked());
    EXPECT_FALSE(c.ToolButton7->isEnabled());
    // Paused, no step runs however long the clock goes.
    const std::int32_t at = h.pb().state().nextFrame;
    // Five periods of 100 ms pass here, so a timer left running would have moved the frame.
    h.timers.advance(500);
    processEvents();
    EXPECT_EQ(h.pb().state().nextFrame, at);

    c.ToolButton2->click();  // resume from the toolbar
    EXPECT_TRUE((h.pb().clock().playing.load() != 0));
    EXPECT_FALSE(h.form->N6->isChecked());
    EXPECT_FALSE(c.ToolButton2->isChecked());
    EXPECT_TRUE(h.form->N12->isEnabled());
    EXPECT_TRUE(c.ToolButton7->isEnabled());

    c.ToolButton7->click();  // fast play: a fifth of the period
    EXPECT_TRUE(h.form->N12->isChecked());
    EXPECT_TRUE(c.ToolButton7->isChecked());
    EXPECT_FALSE(h.form->N6->isEnabled());
    EXPECT_FALSE(c.ToolButton2->isEnabled());
    // The timer id is read from the clock again and not taken from the variable above, so the
    // check holds even if changing the rate replaces the timer. The period is 100 / 5 = 20 ms.
    EXPECT_EQ(h.timers.periodOf(h.pb().clock().frameTimer), 20u);
    // The picture's click cannot pause now.
    const QRect picture(h.pb().presentation().displayArea().left, h.pb().presentation().displayArea().top, 10, 10);
    // The centre of a 10 by 10 square at the picture's top left corner is certain to be inside the
    // picture, so the click is refused because of fast play and not because it missed.
    click(h.form.get(), picture.center(), Qt::LeftButton);
    EXPECT_TRUE((h.pb().clock().playing.load() != 0));

    h.form->N12->trigger();  // back from the menu
    EXPECT_FALSE(h.form->N12->isChecked());
    EXPECT_FALSE(c.ToolButton7->isChecked());
    EXPECT_TRUE(h.form->N6->isEnabled());
    EXPECT_TRUE(c.ToolButton2->isEnabled());
    EXPECT_EQ(h.timers.periodOf(h.pb().clock().frameTimer), 100u);
}

// Each item is checked in two places, the check mark and the stored setting, since a click has to
// change both.
TEST(PlayFormTest, ToggleItemsFlipTheirMarksAndTheSettings) {
    UiHarness h;
    h.start();
    ASSERT_FALSE(h.form->N10->isChecked());
    h.form->N10->trigger();
    EXPECT_TRUE(h.form->N10->isChecked());
    EXPECT_EQ(h.pb().settings().showTime, 1u);
    h.form->N2->trigger();
    EXPECT_TRUE(h.form->N2->isChecked());
    EXPECT_EQ(h.pb().settings().autoScale, 1u);
    h.form->N2->trigger();
    EXPECT_FALSE(h.form->N2->isChecked());
    EXPECT_EQ(h.pb().settings().autoScale, 0u);

    // Loop and exit at the end are each other's opposite once either was chosen.
    h.form->N3->trigger();
    // Choosing loop clears exit at the end, and the other way round, so after either choice
    // exactly one of the two is marked.
    EXPECT_TRUE(h.form->N3->isChecked());
    EXPECT_FALSE(h.form->N7->isChecked());
    h.form->N7->trigger();
    EXPECT_TRUE(h.form->N7->isChecked());
    EXPECT_FALSE(h.form->N3->isChecked());
    EXPECT_EQ(h.pb().settings().loop, 0u);
    EXPECT_EQ(h.pb().settings().exitAtEnd, 1u);
}

// Goes through the three outcomes in one run: a restart from the middle, the end with loop on, and
// the end with exit on. The order matters, since each part starts from the state the one before
// left.
TEST(PlayFormTest, RestartShowsFrameZeroAndLoopingPlaysOnAtTheEnd) {
    UiHarness h;
    RecordingOptions options;
    options.frameCount = 12;
    h.start(options);
    h.runFrames(5);
    // The start leaves nextFrame at 1 and five steps bring it to 6, so the restart below has
    // something to undo.
    ASSERT_EQ(h.pb().state().nextFrame, 6);
    h.form->N4->trigger();
    EXPECT_EQ(h.pb().state().nextFrame, 1);
    // The restart has to move the key frame bar too, not only the frame counter.
    EXPECT_EQ(h.control().keyFrameBar().current, 0);

    h.form->N3->trigger();  // loop
    // Eleven steps from 1 are enough to reach the frame count of 12. The 300 ms that follow are
    // three more periods, in which a playback that does not loop could not get back below 12.
    h.runFrames(11);
    h.timers.advance(300);
    processEvents();
    EXPECT_FALSE(h.pb().state().closing());
    EXPECT_LT(h.pb().state().nextFrame, 12);

    h.form->N7->trigger();  // exit at the end
    // Twenty steps are more than a whole pass of 12 frames, so the end is reached wherever the
    // loop was when exit was chosen.
    h.runFrames(20);
    EXPECT_TRUE(h.pb().state().closed());
}

// Goes to full screen and back. Qt hides a widget when its window flags change, so the visibility
// checks make sure the form shows itself again each time.
TEST(PlayFormTest, FullScreenAndWindowFollowTheMenu) {
    UiHarness h;
    h.start();
    ASSERT_FALSE(h.form->N1->isChecked());
    h.form->N1->trigger();
    processEvents();
    EXPECT_TRUE(h.form->N1->isChecked());
    EXPECT_TRUE(h.form->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(h.form->windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(h.form->isVisible());
    EXPECT_EQ(h.pb().settings().fullScreen, 1u);

    h.form->N1->trigger();
    processEvents();
    EXPECT_FALSE(h.form->N1->isChecked());
    EXPECT_FALSE(h.form->windowFlags() & Qt::FramelessWindowHint);
    // Going back must clear both states: a window left maximized would also fill the screen,
    // though it has its frame again.
    EXPECT_FALSE(h.form->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized));
    EXPECT_TRUE(h.form->isVisible());
}

// The window can be hidden from the menu or from its own close box, and the check mark of N11 must
// follow in both cases.
TEST(PlayFormTest, TheControlWindowItemShowsAndHidesIt) {
    UiHarness h;
    h.start();
    ASSERT_TRUE(h.control().isVisible());
    ASSERT_TRUE(h.form->N11->isChecked());
    h.form->N11->trigger();
    EXPECT_FALSE(h.control().isVisible());
    EXPECT_FALSE(h.form->N11->isChecked());
    h.form->N11->trigger();
    EXPECT_TRUE(h.control().isVisible());
    EXPECT_TRUE(h.form->N11->isChecked());

    // Its close box hides it, and the item loses its check mark.
    h.control().close();
    EXPECT_FALSE(h.control().isVisible());
    EXPECT_FALSE(h.form->N11->isChecked());
}

// When the settings forbid the control window, its item is disabled as well as unmarked, so the
// menu offers no way to bring it up.
TEST(PlayFormTest, AControlWindowTheSettingsDisallowIsNeverShown) {
    UiHarness h;
    RecordingOptions options;
    options.settings.controlWindowAllowed = 0;
    h.start(options);
    EXPECT_FALSE(h.control().isVisible());
    EXPECT_FALSE(h.form->N11->isEnabled());
    EXPECT_FALSE(h.form->N11->isChecked());
}

TEST(PlayFormTest, ALeftClickOnThePicturePausesAndResumes) {
    UiHarness h;
    RecordingOptions options;
    options.width = 320;
    options.height = 200;
    h.start(options);
    // With this size the picture covers x from 140 to 459 and y from 100 to 299. So (5, 5) is
    // outside it and (200, 150) inside.
    click(h.form.get(), QPoint(5, 5), Qt::LeftButton);  // beside the picture
    EXPECT_TRUE((h.pb().clock().playing.load() != 0));
    // The same point that pauses with the left button does nothing with the right one, so the
    // button is told apart as well as the place.
    click(h.form.get(), QPoint(200, 150), Qt::RightButton);
    EXPECT_TRUE((h.pb().clock().playing.load() != 0));
    click(h.form.get(), QPoint(200, 150), Qt::LeftButton);
    EXPECT_FALSE((h.pb().clock().playing.load() != 0));
    EXPECT_TRUE(h.form->N6->isChecked());
    click(h.form.get(), QPoint(200, 150), Qt::LeftButton);
    EXPECT_TRUE((h.pb().clock().playing.load() != 0));
}

// If both releases counted, the second would undo the first and the playback would go on. The
// state alone could look right by other ways, so the sound commands are counted as well.
TEST(PlayFormTest, ADoubleClickOnThePictureIsOneClick) {
    UiHarness h;
    RecordingOptions options;
    options.width = 320;
    options.height = 200;
    // The recording needs sound here, because the count of sound commands is what shows a pause
    // followed by a resume.
    options.soundMs = 3000;
    h.start(options);
    h.runFrames(2);
    // The commands sent by the start and the first frames are counted beforehand, so only those
    // caused by the double click are measured.
    const std::size_t commands = h.sound.commands.size();
    doubleClick(h.form.get(), QPoint(200, 150));
    EXPECT_FALSE((h.pb().clock().playing.load() != 0));
    EXPECT_TRUE(h.form->N6->isChecked());
    // Paused once: the sound stopped and was not started again.
    ASSERT_EQ(h.sound.commands.size(), commands + 1);
    EXPECT_EQ(h.sound.commands.back(), platform::WaveAudioCommand::stop());
    // A later single click resumes.
    click(h.form.get(), QPoint(200, 150), Qt::LeftButton);
    EXPECT_TRUE((h.pb().clock().playing.load() != 0));
}

TEST(PlayFormTest, MessageBoxesCarryTheRecordingsTitleNotTheChangingCaption) {
    UiHarness h;
    RecordingOptions options;
    options.settings = RecordingOptions::defaults();
    const std::string title = options.settings.title();
    ASSERT_FALSE(title.empty());
    h.start(options);
    h.runFrames(3);
    // Without this the test would prove nothing: if caption and title were equal, a box that took
    // the caption would pass too.
    ASSERT_NE(h.form->windowTitle().toStdString(), title);  // the caption shows the play time
    h.form->showMessage("note");
    ASSERT_EQ(h.messages.titles.size(), 1u);
    EXPECT_EQ(h.messages.titles[0], title);
}

TEST(PlayFormTest, AControlWindowClosedByAStartOrByItsCloseBoxLosesItsCheckMark) {
    // Sections: the control window shown at start; disallowed; allowed and shown at start again.
    RecordingOptions shown;
    RecordingOptions disallowed;
    disallowed.settings.controlWindowAllowed = 0;
    UiHarness h;
    // Sections are numbered from 0 in the command, so 1 below is "b" and 2 is "c".
    h.start(makeMulti({{"a", shown}, {"b", disallowed}, {"c", shown}}));
    ASSERT_TRUE(h.control().isVisible());
    ASSERT_TRUE(h.form->N11->isChecked());

    h.pb().run(PlaybackCommand::Section, 1);
    processEvents();
    EXPECT_FALSE(h.control().isVisible());
    EXPECT_FALSE(h.form->N11->isChecked());
    // The mark exists twice, in the menu item and in the playback's own state. Both are checked,
    // since a later refresh from a stale state would bring the check mark back.
    EXPECT_FALSE(h.pb().state().marks.checked(MenuItem::N11));

    // Shown again by the next start; the item stays disabled from the section before, and the
    // close box still takes its check mark away.
    h.pb().run(PlaybackCommand::Section, 2);
    processEvents();
    ASSERT_TRUE(h.control().isVisible());
    ASSERT_TRUE(h.form->N11->isChecked());
    h.control().close();
    EXPECT_FALSE(h.control().isVisible());
    EXPECT_FALSE(h.form->N11->isChecked());
    EXPECT_FALSE(h.pb().state().marks.checked(MenuItem::N11));
}

// Four ways out must end in the same state: closed, the step lock at -1 and no timer left running.
// Each way gets a harness of its own, as a closed playback cannot be closed again.
TEST(PlayFormTest, EscapeTheExitItemTheStopButtonAndTheCloseBoxTearDown) {
    for (int way = 0; way < 4; ++way) {
        SCOPED_TRACE(way);
        UiHarness h;
        h.start();
        switch (way) {
            case 0: {
                // Another key goes first, to show that it is Escape that closes the window and not
                // just any key press.
                QKeyEvent other(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier);
                QCoreApplication::sendEvent(h.form.get(), &other);
                EXPECT_FALSE(h.pb().state().closed());
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(h.form.get(), &escape);
                break;
            }
            case 1: h.form->N8->trigger(); break;
            case 2: h.control().ToolButton3->click(); break;
            case 3: h.form->close(); break;
        }
        EXPECT_TRUE(h.pb().state().closed());
        EXPECT_EQ(h.pb().clock().stepLock.load(), -1);
        EXPECT_EQ(h.timers.runningCount(), 0u);
    }
}

// The keys media players share, as a browser names them: the playback window names its Qt keys
// the same way, whatever the keyboard's layout makes of a character.
TEST(PlayFormTest, KeysAreNamedAsTheSharedTableNamesThem) {
    // Key events made without an application would make input devices that nobody owns.
    ensureWidgetsApplication();
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        std::string name;
    };
    // Keys without text are named by their key code, characters by the text they produce. The last
    // case shows it: the code is that of A but the text is not, so there is no name. Control and
    // Alt give an empty name, while Shift and the keypad do not count.
    const Case cases[] = {
        {Qt::Key_Space, Qt::NoModifier, " ", " "},
        {Qt::Key_Left, Qt::NoModifier, "", "ArrowLeft"},
        {Qt::Key_Down, Qt::KeypadModifier, "", "ArrowDown"},
        {Qt::Key_PageDown, Qt::NoModifier, "", "PageDown"},
        {Qt::Key_K, Qt::NoModifier, "k", "k"},
        {Qt::Key_K, Qt::ShiftModifier, "K", "K"},
        {Qt::Key_Less, Qt::ShiftModifier, "<", "<"},
        {Qt::Key_Question, Qt::ShiftModifier, "?", "?"},
        {Qt::Key_7, Qt::KeypadModifier, "7", "7"},
        {Qt::Key_Right, Qt::ControlModifier, "", ""},  // the window's, not the player's
        {Qt::Key_F, Qt::AltModifier, "f", ""},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", ""},
        {Qt::Key_Return, Qt::NoModifier, "\r", ""},
        {Qt::Key_A, Qt::NoModifier, "\u00e4", ""},  // not a key of the table
    };
    for (const Case& c : cases) {
        // Several cases expect an empty name, so the text is added to tell them apart in a
        // failure.
        SCOPED_TRACE(c.name + " " + c.text.toStdString());
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, c.text);
        EXPECT_EQ(playerKeyName(event), c.name);
    }
}

// Sends the keys to the window itself, so the whole way is covered: from the key event through its
// name to the playback and back to the menu's marks.
TEST(PlayFormTest, TheSharedKeysSeekStepAndListThemselves) {
    UiHarness h;
    RecordingOptions options;
    options.frameCount = 300;
    h.start(options);
    h.runFrames(10);
    auto press = [&](int key, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(h.form.get(), &event);
    };
    const std::int32_t before = h.pb().state().nextFrame;
    press(Qt::Key_Right);
    // Fifty frames of 100 ms are a jump of 5 seconds. No time passes on the fake clock between the
    // two readings, so the difference is exact.
    EXPECT_EQ(h.pb().state().nextFrame, before + 50);
    EXPECT_FALSE(h.pb().state().marks.checked(MenuItem::N6));
    press(Qt::Key_Period, ".");
    // The full stop steps a frame and so pauses, whereas the arrow before it left the playback
    // running.
    EXPECT_TRUE(h.pb().state().marks.checked(MenuItem::N6));
    EXPECT_TRUE(h.form->N6->isChecked());  // the menu shows the pause
    press(Qt::Key_End);
    // The last frame has been shown, so nextFrame equals the frame count of 300.
    EXPECT_EQ(h.pb().state().nextFrame, 300);
    press(Qt::Key_Space, " ");
    EXPECT_FALSE(h.pb().state().marks.checked(MenuItem::N6));

    press(Qt::Key_Greater, ">");
    // The speed is in percent and moves one entry at a time: 100 to 125, then twice down, over 100
    // to 75.
    EXPECT_EQ(h.pb().state().speed, 125);
    press(Qt::Key_Less, "<");
    press(Qt::Key_Less, "<");
    EXPECT_EQ(h.pb().state().speed, 75);

    press(Qt::Key_Question, "?");
    QMessageBox* list = nullptr;
    // The key list is not handed out by the form, so it is looked for among the visible top level
    // windows.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) list = box;
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(keyListText().contains(QStringLiteral("Space, K\t播放 / 暂停"))) << keyListText().toStdString();
    EXPECT_TRUE(list->text().contains(QStringLiteral("<td>播放 / 暂停</td>"))) << list->text().toStdString();
    // The box shows its text as HTML, so the keys < and > must arrive escaped or they would be
    // taken for a tag.
    EXPECT_TRUE(list->text().contains(QStringLiteral("&lt; / &gt;")));
    EXPECT_FALSE(list->isModal());  // the playback goes on behind it
    list->close();
    EXPECT_FALSE(h.pb().state().closed());
}

// Several harnesses share one settings file, each standing for one run of the player: what one
// leaves behind is what the next one finds. The file is in a temporary directory, so the user's
// own settings are not touched.
TEST(PlayFormTest, ARecordingLeftPartwayOffersToContinueThere) {
    QTemporaryDir temp;
    QSettings settings(temp.filePath("player.conf"), QSettings::IniFormat);
    RecordingOptions options;
    options.frameCount = 1000;  // 100 s
    const std::string identity = "1000-" + std::string(64, 'e');
    // The assertion inside ends only this lambda, not the test. The harness is passed in, because
    // every block below has its own.
    auto escape = [](UiHarness& h) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(h.form.get(), &key);
        ASSERT_TRUE(h.pb().state().closed());
    };
    {
        UiHarness h;
        // The settings are given before the start, because the offer to continue is made when the
        // recording starts.
        h.form->rememberPositions(&settings, identity, true);
        h.start(options);
        EXPECT_FALSE(h.form->resumeOffer()->offering());  // nothing to continue yet
        EXPECT_TRUE(h.form->remember->isChecked());
        h.pb().run(PlaybackCommand::ShowFrame, 431);
        escape(h);
    }
    // Section 0, frame 431, and 431 * 100 ms = 43,100 ms. The offer in the next run shows this as
    // 0:43, with the fraction dropped.
    EXPECT_EQ(loadResumePositions(settings).findLatest(identity), (engine::ResumePoint{0, 431, 43'100}));
    {
        UiHarness h;
        h.form->rememberPositions(&settings, identity, true);
        h.start(options);
        ResumeOffer& offer = *h.form->resumeOffer();
        ASSERT_TRUE(offer.offering());
        EXPECT_EQ(offer.continueButton->text(), QStringLiteral("从 0:43 继续"));
        EXPECT_LT(h.pb().state().nextFrame, 10);  // it plays from the start meanwhile
        // Return takes the offer without touching its button. Frame 431 is shown at once, so
        // nextFrame is 432.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(h.form.get(), &enter);
        EXPECT_FALSE(offer.offering());
        EXPECT_EQ(h.pb().state().nextFrame, 432);
        EXPECT_FALSE(h.pb().state().marks.checked(MenuItem::N6));  // and plays on from there
        // Frame 995 of 1000 is half a second before the end, which counts as finished, so the
        // entry is removed and not updated.
        h.pb().run(PlaybackCommand::ShowFrame, 995);               // left at the end: forgotten
        escape(h);
    }
    EXPECT_EQ(loadResumePositions(settings).findLatest(identity), std::nullopt);

    // Start over; a play range on the command line; the menu item turned off.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        engine::ResumePositions positions;
        // Every pass begins with the same entry, frame 500 at 50 of 100 seconds, and with
        // remembering switched on, whatever the pass before it wrote.
        positions.remember(identity, {0, 500, 50'000}, 100'000);
        saveResumePositions(settings, positions);
        setRememberingPositions(settings, true);
        UiHarness h;
        // The last argument is false in the pass for the play range: nothing is offered then, but
        // the position at the end is still kept.
        h.form->rememberPositions(&settings, identity, way != 1);
        // The item is turned off before the start, so the recording must open without an offer
        // although an entry is stored.
        if (way == 2) h.form->remember->trigger();
        h.start(options);
        if (way == 0) {
            ASSERT_TRUE(h.form->resumeOffer()->offering());
            h.form->resumeOffer()->startOverButton->click();
        }
        EXPECT_FALSE(h.form->resumeOffer()->offering());
        EXPECT_LT(h.pb().state().nextFrame, 10);
        h.pb().run(PlaybackCommand::ShowFrame, 600);
        escape(h);
        const auto kept = loadResumePositions(settings).findLatest(identity);
        ASSERT_TRUE(kept);
        // Turned off, the player neither offers nor keeps: the old position stays as it was.
        EXPECT_EQ(kept->frame, way == 2 ? 500 : 600);
        EXPECT_EQ(rememberingPositions(settings), way != 2);
    }
}

// The same sections are listed in two menus, and a switch from either must update the state and
// the button's caption. Captions count from 1, the state's section from 0.
TEST(PlayFormTest, SectionItemsFollowTheMenusAndSwitchSections) {
    UiHarness h;
    RecordingOptions options;
    options.frameCount = 10;
    h.start(makeMulti({{"一", options}, {"二", options}, {"三", options}}));

    const QList<QAction*> actions = h.form->PopupMenu1->actions();
    // Section items start right behind N13, so the positions are taken from it and not from a
    // fixed number.
    const qsizetype after = actions.indexOf(h.form->N13) + 1;
    ASSERT_EQ(actions.size(), after + 3);
    EXPECT_EQ(actions[after]->text(), "1. 一");
    EXPECT_EQ(actions[after + 2]->text(), "3. 三");
    // The sections menu: its hidden "缺省" item, then the same three.
    const QList<QAction*> sections = h.control().PopupMenu1->actions();
    ASSERT_EQ(sections.size(), 4);
    EXPECT_FALSE(sections[0]->isVisible());
    EXPECT_EQ(sections[0]->text(), "缺省");
    EXPECT_EQ(sections[2]->text(), "2. 二");
    EXPECT_TRUE(h.control().SpeedButton2->isEnabled());
    EXPECT_EQ(h.control().SpeedButton2->text(), "1/3节");

    h.form->N10->trigger();  // a mark that a switch keeps
    actions[after + 1]->trigger();
    EXPECT_EQ(h.pb().state().section, 1);
    EXPECT_EQ(h.pb().state().nextFrame, 1);
    EXPECT_EQ(h.control().SpeedButton2->text(), "2/3节");
    EXPECT_TRUE(h.form->N10->isChecked());

    // The hidden item takes position 0, so position 3 is the third section, which is number 2 in
    // the state.
    sections[3]->trigger();
    EXPECT_EQ(h.pb().state().section, 2);
    EXPECT_EQ(h.control().SpeedButton2->text(), "3/3节");

    // An item the hint marks as the cover does nothing.
    sections[1]->setData(QStringLiteral("封面"));
    // This item would lead to section 0. The playback is in section 2, so a switch would be seen.
    sections[1]->trigger();
    EXPECT_EQ(h.pb().state().section, 2);
}

TEST(PlayFormTest, ASingleRecordingHasNoSectionItemsAndNoSectionsButton) {
    UiHarness h;
    h.start();
    EXPECT_EQ(h.form->PopupMenu1->actions().back(), h.form->N13);
    EXPECT_FALSE(h.control().SpeedButton2->isEnabled());
    EXPECT_EQ(h.control().SpeedButton2->text(), "多节");
}

// Records the progress window's label whenever one is shown.
class ProgressWatcher final : public QObject {
public:
    // The two lists grow together, one entry in each for every progress window shown.
    std::vector<QString> labels;
    std::vector<int> maxima;

protected:
    // Works as a filter on the whole application, because the progress window is created and gone
    // again within a single call and a test could not look at it afterwards.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* jd = dynamic_cast<TJdForm*>(watched)) {
                labels.push_back(jd->Label1->text());
                maxima.push_back(jd->ProgressBar1->maximum());
                EXPECT_EQ(jd->size(), QSize(TJdForm::kClientWidth, TJdForm::kClientHeight));
                EXPECT_TRUE(jd->windowFlags() & Qt::FramelessWindowHint);
                EXPECT_TRUE(jd->windowFlags() & Qt::WindowStaysOnTopHint);
            }
        }
        // False lets the event go on to its window; the watcher only looks.
        return false;
    }
};

TEST(PlayFormTest, TheProgressWindowNamesTheSectionWhoseSoundIsOpened) {
    ProgressWatcher watcher;
    ensureWidgetsApplication();
    // The filter goes on after the application exists, since qApp is null before that.
    qApp->installEventFilter(&watcher);
    {
        UiHarness single;
        RecordingOptions options;
        options.soundMs = 1000;
        options.settings.progressWindow = 1;
        single.start(options);
        ASSERT_EQ(watcher.labels.size(), 1u);
        EXPECT_EQ(watcher.labels[0], "正在打开");
        // A maximum of 0 would make Qt show a busy bar without any progress, so a real range is
        // asked for.
        EXPECT_GT(watcher.maxima[0], 0);
        EXPECT_EQ(single.form->progressWindow(), nullptr);
    }
    {
        UiHarness multi;
        RecordingOptions options;
        options.frameCount = 10;
        options.soundMs = 1000;
        options.settings.progressWindow = 1;
        multi.start(makeMulti({{"a", options}, {"b", options}}));
        multi.pb().run(PlaybackCommand::Section, 1);
        // The watcher keeps what it saw in the block above: one window from the single recording,
        // one from the start of the multi-section file and one from the switch make three.
        ASSERT_EQ(watcher.labels.size(), 3u);
        EXPECT_EQ(watcher.labels[1], "正在打开第1节");
        EXPECT_EQ(watcher.labels[2], "正在打开第2节");
    }
    qApp->removeEventFilter(&watcher);
}

}  // namespace
}  // namespace sr::ui::test
