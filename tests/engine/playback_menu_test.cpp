// The playback menu's operations: the sound alignment of pause, resume, fast play and restart; the
// marks and enabled states of the three playback states; loop and exit at end; auto scale; show
// time; the control window; the full-screen switch and the resize layout; the teardown.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine_fixture.h"

namespace sr::engine {
namespace {

using platform::WaveAudioCommand;
using test::Harness;
using test::RecordingSpec;
using Commands = std::vector<WaveAudioCommand>;

// Drives a Playback through its commands in a harness whose timers, sound device, message queue
// and view are fakes, so time passes only when a test lets it. Each test starts a recording, sends
// commands and compares three places that must agree: the playback state with its marks and
// settings, the clock with its timers and step lock, and what the fake view and sound device
// recorded. The step lock is 0 when free and -1 while a window switch or the teardown holds it.
// Recorded calls pile up from the start on, so tests clear them before the step they look at.
RecordingSpec withSound() {
    RecordingSpec recording;
    recording.frameCount = 50;
    recording.period = 100;
    recording.soundMs = 6000;
    return recording;
}

// What the sound device receives from the moment `act` starts.
Commands soundCommandsOf(Harness& h, const std::function<void()>& act) {
    h.sound.commands.clear();
    act();
    return h.sound.commands;
}

TEST(SoundAlignmentTest, EveryCommandPlaysFromTheFrameWherePlaybackGoesOn) {
    Harness h;
    h.start(withSound());
    EXPECT_EQ(h.sound.commands,
              (Commands{WaveAudioCommand::open(h.tempFiles.soundFilePath(0)), WaveAudioCommand::playFrom(0)}));
    // Frame 0 is shown by the start, which leaves nextFrame at 1; three periods of 100 ms then
    // show frames 1 to 3.
    h.run(300);
    ASSERT_EQ(h.pb().state().nextFrame, 4);

    EXPECT_EQ(soundCommandsOf(h, [&] { h.pb().run(PlaybackCommand::Pause); }), Commands{WaveAudioCommand::stop()}) << "pause";
    h.run(500);
    // The sound goes on at nextFrame times the period, 4 * 100 = 400 ms. The 500 ms spent paused
    // move neither the frame nor the sound.
    EXPECT_EQ(soundCommandsOf(h, [&] { h.pb().run(PlaybackCommand::Pause); }), Commands{WaveAudioCommand::playFrom(400)}) << "resume";
    h.run(200);
    ASSERT_EQ(h.pb().state().nextFrame, 6);
    EXPECT_EQ(soundCommandsOf(h, [&] { h.pb().run(PlaybackCommand::Fast); }), Commands{WaveAudioCommand::stop()}) << "fast on";
    h.sound.commands.clear();
    // Fast play steps every 100 / 5 = 20 ms, so 100 ms take nextFrame from 6 to 11.
    h.run(100);  // five fast steps, silent
    EXPECT_TRUE(h.sound.commands.empty());
    ASSERT_EQ(h.pb().state().nextFrame, 11);
    // The sound was silent during the fast steps and has to catch up with the pictures: 11 * 100 =
    // 1100 ms. A stop is sent first although fast play began with one.
    EXPECT_EQ(soundCommandsOf(h, [&] { h.pb().run(PlaybackCommand::Fast); }),
              (Commands{WaveAudioCommand::stop(), WaveAudioCommand::playFrom(1100)}))
        << "fast off";
    EXPECT_EQ(soundCommandsOf(h, [&] { h.pb().run(PlaybackCommand::Restart); }),
              (Commands{WaveAudioCommand::stop(), WaveAudioCommand::playFrom(0)}))
        << "restart";
    EXPECT_EQ(soundCommandsOf(h, [&] { h.pb().run(PlaybackCommand::Fast); h.pb().run(PlaybackCommand::Restart); }), Commands{WaveAudioCommand::stop()})
        << "restart during fast play: only fast play's stop";
    // Fast play has to end before Pause, which does nothing while it runs.
    h.pb().run(PlaybackCommand::Fast);
    h.pb().run(PlaybackCommand::Pause);
    EXPECT_TRUE(soundCommandsOf(h, [&] { h.pb().run(PlaybackCommand::Restart); }).empty()) << "restart while paused";
}

TEST(SoundAlignmentTest, NoCommandsWithoutOpenSound) {
    Harness h;
    h.start(withSound(), "nowav");
    h.run(300);
    h.pb().run(PlaybackCommand::Pause);
    h.pb().run(PlaybackCommand::Pause);
    h.pb().run(PlaybackCommand::Fast);
    h.pb().run(PlaybackCommand::Fast);
    h.pb().run(PlaybackCommand::Restart);
    // The list is not cleared after the start, so an empty one also shows that no open was sent.
    EXPECT_TRUE(h.sound.commands.empty());
}

// Checks that the state, the clock, the marks and the view all tell the same play state. Pausing
// checks N6 and disables N12, fast play checks N12 and disables N6, and normal play leaves both
// unchecked and enabled; each tool button goes with its menu item. The clock counts as playing
// during fast play too.
void expectMarks(Harness& h, PlayState state) {
    const PlayMarks& m = h.pb().state().marks;
    const bool paused = state == PlayState::Paused, fast = state == PlayState::Fast;
    EXPECT_EQ(h.pb().state().playState(), state);
    EXPECT_EQ((h.pb().clock().playing.load() != 0), !paused);
    EXPECT_EQ(m[MenuItem::N6], (MenuItemState{paused, !fast}));
    EXPECT_EQ(m[MenuItem::N12], (MenuItemState{fast, !paused}));
    EXPECT_EQ(m[ToolButton::ToolButton2], (ToolButtonState{paused, !fast}));
    EXPECT_EQ(m[ToolButton::ToolButton7], (ToolButtonState{fast, !paused}));
    // The windows show the same.
    EXPECT_EQ(h.view.menuChecked[MenuItem::N6], paused);
    EXPECT_EQ(h.view.menuEnabled[MenuItem::N6], !fast);
    EXPECT_EQ(h.view.menuChecked[MenuItem::N12], fast);
    EXPECT_EQ(h.view.menuEnabled[MenuItem::N12], !paused);
    EXPECT_EQ(h.view.buttons[ToolButton::ToolButton2], (FakeView::ButtonState{paused, !fast}));
    EXPECT_EQ(h.view.buttons[ToolButton::ToolButton7], (FakeView::ButtonState{fast, !paused}));
}

TEST(PlayStateTest, PauseAndFastPlayExcludeEachOther) {
    Harness h;
    RecordingSpec recording;
    recording.period = 333;
    recording.frameCount = 200;
    h.start(recording);
    expectMarks(h, PlayState::Playing);

    h.pb().run(PlaybackCommand::Pause);
    expectMarks(h, PlayState::Paused);
    h.pb().run(PlaybackCommand::Fast);  // disabled while paused
    expectMarks(h, PlayState::Paused);
    h.pb().run(PlaybackCommand::Pause);
    expectMarks(h, PlayState::Playing);

    h.pb().run(PlaybackCommand::Fast);
    expectMarks(h, PlayState::Fast);
    // 333 / 5 in whole milliseconds, rounded down.
    EXPECT_EQ(h.timers.periodOf(h.pb().clock().frameTimer), 66u);
    const platform::TimerId subTickTimer = h.pb().clock().subTickTimer;
    h.pb().run(PlaybackCommand::Pause);  // a click on the picture does nothing during fast play
    expectMarks(h, PlayState::Fast);
    h.pb().run(PlaybackCommand::Fast);
    expectMarks(h, PlayState::Playing);
    EXPECT_EQ(h.timers.periodOf(h.pb().clock().frameTimer), 333u);
    EXPECT_EQ(h.pb().clock().subTickTimer, subTickTimer);  // the sub-tick timer runs on unchanged
    // One frame timer and one sub-tick timer. A frame timer left over from a change of period
    // would make a third and step the pictures twice.
    EXPECT_EQ(h.timers.runningCount(), 2u);
}

TEST(PlayStateTest, FastPeriodIsAFifthOfTheFramePeriodAtLeastOneMillisecond) {
    // The division drops the remainder, so 9 ms gives 1 and 10 ms gives 2. Below 5 ms it would
    // give 0, which is raised to 1.
    for (auto [period, fast] : {std::pair{1, 1u}, {4, 1u}, {5, 1u}, {9, 1u}, {10, 2u}, {333, 66u}}) {
        SCOPED_TRACE(period);
        Harness h;
        RecordingSpec recording;
        recording.period = period;
        h.start(recording);
        h.pb().run(PlaybackCommand::Fast);
        EXPECT_EQ(h.timers.periodOf(h.pb().clock().frameTimer), fast);
    }
}

TEST(PlayStateTest, RestartWhilePausedShowsFrameZeroAndStaysPaused) {
    Harness h;
    h.start(withSound());
    h.run(500);
    h.pb().run(PlaybackCommand::Pause);
    h.sound.commands.clear();
    h.pb().run(PlaybackCommand::Restart);
    // The label is written although no step runs while paused. It counts frames from 1, so frame 0
    // reads 1/50, and the total is 50 * 100 ms = 5 s.
    EXPECT_EQ(h.view.frameLabel, "帧: 1/50 时间: 0:0/0:5");
    EXPECT_EQ(h.pb().state().nextFrame, 1);
    EXPECT_EQ(h.pb().state().keyFrameBar.current, 0);
    EXPECT_EQ(h.view.barCurrent, 0);
    expectMarks(h, PlayState::Paused);
    EXPECT_TRUE(h.sound.commands.empty());
    h.run(500);
    EXPECT_EQ(h.pb().state().nextFrame, 1);
    h.pb().run(PlaybackCommand::Pause);  // the sound goes on from the frame after frame 0
    EXPECT_EQ(h.sound.commands, Commands{WaveAudioCommand::playFrom(100)});
}

TEST(PlayStateTest, RestartShowsTheSamePictureAsTheStart) {
    Harness h;
    RecordingSpec recording;
    recording.keyFrames = {5};
    h.start(recording);
    // A copy, because the reader's bitmap changes as frames are read.
    const Bitmap first = h.pb().reader()->frameBitmap();
    h.runFrames(8);
    // Without a changed picture, the comparison after the restart would prove nothing.
    ASSERT_NE(h.pb().reader()->frameBitmap(), first);
    h.pb().run(PlaybackCommand::Restart);
    EXPECT_EQ(h.pb().reader()->frameBitmap(), first);
    EXPECT_EQ(h.pb().reader()->cursorPos(), (PointF{10, 10}));
}

TEST(PlayStateTest, PausingShowsTheControlWindowWhenItIsTheOnlyWayBack) {
    struct Case {
        std::uint32_t menuAllowed;
        std::uint32_t controlAllowed;
        bool shown;
    };
    // The window comes up only if the menu is not allowed and the control window is; with the menu
    // at hand, or the window forbidden, it stays hidden.
    for (const Case& c : {Case{0, 1, true}, Case{1, 1, false}, Case{0, 0, false}}) {
        SCOPED_TRACE(testing::Message() << "menu " << c.menuAllowed << ", control window " << c.controlAllowed);
        Harness h;
        RecordingSpec recording;
        recording.settings.menuAllowed = c.menuAllowed;
        recording.settings.controlWindowAllowed = c.controlAllowed;
        recording.settings.controlWindowAtStart = 0;
        h.start(recording);
        ASSERT_FALSE(h.view.controlVisible);
        h.pb().run(PlaybackCommand::Pause);
        EXPECT_EQ(h.view.controlVisible, c.shown);
        // N11 stays unchecked even in the case where pausing has brought the window up, so the
        // mark does not tell whether the window is visible.
        EXPECT_FALSE(h.pb().state().marks.checked(MenuItem::N11));
    }
}

TEST(MenuTest, LoopAndExitAtEndStayOpposite) {
    Harness h;
    RecordingSpec recording;
    recording.settings.loop = 0;
    recording.settings.exitAtEnd = 0;
    h.start(recording);
    // Both may be off as the recording sets them; they become opposites with the first click on
    // either.
    EXPECT_FALSE(h.pb().state().marks.checked(MenuItem::N3));
    EXPECT_FALSE(h.pb().state().marks.checked(MenuItem::N7));

    struct Step {
        PlaybackCommand click;
        bool loop;
    };
    // Either command toggles its own item and gives the other the opposite value. The second Loop
    // click therefore turns exit at end on, and the first ExitAtEnd click turns it off and loop on
    // again.
    for (const Step& s : {Step{PlaybackCommand::Loop, true}, Step{PlaybackCommand::Loop, false},
                          Step{PlaybackCommand::ExitAtEnd, true}, Step{PlaybackCommand::ExitAtEnd, false}}) {
        h.pb().run(s.click);
        EXPECT_EQ(h.pb().state().marks.checked(MenuItem::N3), s.loop);
        EXPECT_EQ(h.pb().state().marks.checked(MenuItem::N7), !s.loop);
        EXPECT_EQ(h.view.menuChecked[MenuItem::N3], s.loop);
        EXPECT_EQ(h.view.menuChecked[MenuItem::N7], !s.loop);
        EXPECT_EQ(h.pb().settings().loop, s.loop ? 1u : 0u);
        EXPECT_EQ(h.pb().settings().exitAtEnd, s.loop ? 0u : 1u);
    }
}

TEST(MenuTest, AutoScaleSwitchesScalingOnlyWhenTheFrameDoesNotFit) {
    struct Case {
        std::int32_t frameWidth, frameHeight;
        bool stretchedWhenOn;
    };
    // Against a client area of 1024 x 768 the first frame fits, the second is too wide and the
    // third too high; one side too long is enough to scale.
    for (const Case& c : {Case{64, 48, false}, Case{1280, 600, true}, Case{600, 900, true}}) {
        SCOPED_TRACE(testing::Message() << c.frameWidth << " x " << c.frameHeight);
        Harness h;
        h.view.client = {1024, 768};
        RecordingSpec recording;
        recording.width = c.frameWidth;
        recording.height = c.frameHeight;
        recording.frameCount = 2;
        recording.settings.autoScale = 0;
        recording.settings.maximized = 1;  // the client area stays as the view has it
        h.start(recording);
        EXPECT_FALSE(h.pb().presentation().stretchActive());
        h.pb().run(PlaybackCommand::AutoScale);
        EXPECT_TRUE(h.pb().state().marks.checked(MenuItem::N2));
        EXPECT_EQ(h.pb().settings().autoScale, 1u);
        // The mark and the setting change in every case; whether the picture is scaled also
        // depends on its size.
        EXPECT_EQ(h.pb().presentation().stretchActive(), c.stretchedWhenOn);
        h.pb().run(PlaybackCommand::AutoScale);
        EXPECT_FALSE(h.pb().state().marks.checked(MenuItem::N2));
        EXPECT_EQ(h.pb().settings().autoScale, 0u);
        EXPECT_FALSE(h.pb().presentation().stretchActive());
    }
}

TEST(MenuTest, ShowTimeFlipsItsSetting) {
    Harness h;
    RecordingSpec recording;
    recording.settings.showTime = 0;
    h.start(recording);
    h.pb().run(PlaybackCommand::ShowTime);
    EXPECT_TRUE(h.pb().state().marks.checked(MenuItem::N10));
    EXPECT_EQ(h.pb().settings().showTime, 1u);
    h.pb().run(PlaybackCommand::ShowTime);
    EXPECT_FALSE(h.view.menuChecked[MenuItem::N10]);
    EXPECT_EQ(h.pb().settings().showTime, 0u);
}

TEST(MenuTest, ControlWindowItemShowsAndHides) {
    Harness h;
    RecordingSpec recording;
    recording.settings.controlWindowAllowed = 1;
    recording.settings.controlWindowAtStart = 1;
    h.start(recording);
    EXPECT_TRUE(h.view.controlVisible);
    EXPECT_TRUE(h.pb().state().marks.checked(MenuItem::N11));
    // Here the mark follows the window, unlike when pausing brings the window up.
    h.pb().run(PlaybackCommand::ControlWindow);
    EXPECT_FALSE(h.view.controlVisible);
    EXPECT_FALSE(h.pb().state().marks.checked(MenuItem::N11));
    h.pb().run(PlaybackCommand::ControlWindow);
    EXPECT_TRUE(h.view.controlVisible);
    EXPECT_TRUE(h.view.menuChecked[MenuItem::N11]);
}

// --- the full-screen switch and the resize ---

TEST(WindowModeTest, FirstSwitchToAWindowGivesTheWindowedSizeAtItsPlace) {
    struct Case {
        std::uint32_t positionGiven;
        std::vector<std::string> calls;
        int centred;
    };
    // Calls are compared in order: the window leaves the maximised state and gets its border
    // before it is sized, and is placed last. Centring has a counter of its own, so the second
    // case lists one call less.
    for (const Case& c :
         {Case{1, {"maximized(0)", "bordered(1)", "client(600x400)", "move(30,40)"}, 0},
          Case{0, {"maximized(0)", "bordered(1)", "client(600x400)"}, 1}}) {
        SCOPED_TRACE(c.positionGiven);
        Harness h;
        RecordingSpec recording;
        recording.settings.fullScreen = 1;
        recording.settings.bordered = 0;
        recording.settings.positionGiven = c.positionGiven;
        recording.settings.left = 30;
        recording.settings.top = 40;
        h.start(recording);
        ASSERT_TRUE(h.pb().state().marks.checked(MenuItem::N1));
        h.view.windowCalls.clear();
        h.pb().run(PlaybackCommand::FullScreen);
        EXPECT_EQ(h.view.windowCalls, c.calls);
        // Counted from the start on, so opening in full screen must not centre the window either.
        EXPECT_EQ(h.view.centred, c.centred);
        EXPECT_FALSE(h.pb().state().marks.checked(MenuItem::N1));
        EXPECT_EQ(h.pb().settings().fullScreen, 0u);
        // The lock has to be free again after the switch; -1 is the value the teardown leaves to
        // keep frame steps out.
        EXPECT_EQ(h.pb().clock().stepLock.load(), 0);

        h.view.windowCalls.clear();
        h.pb().run(PlaybackCommand::FullScreen);  // to full screen: no border, then maximised
        EXPECT_EQ(h.view.windowCalls, (std::vector<std::string>{"bordered(0)", "maximized(1)"}));
        EXPECT_TRUE(h.pb().state().marks.checked(MenuItem::N1));
        EXPECT_EQ(h.pb().settings().fullScreen, 1u);

        h.view.windowCalls.clear();
        h.pb().run(PlaybackCommand::FullScreen);  // later switches keep the window's size and place
        EXPECT_EQ(h.view.windowCalls, (std::vector<std::string>{"maximized(0)", "bordered(1)"}));
    }
}

// The sizing and placing happen once, on the first switch in either direction. Starting in a
// window, the switch to full screen uses it up, and the way back only restores the state and the
// border.
TEST(WindowModeTest, AFirstSwitchToFullScreenAlsoEndsTheFirstSwitch) {
    Harness h;
    RecordingSpec recording;
    recording.settings.fullScreen = 0;
    recording.settings.bordered = 1;
    h.start(recording);
    ASSERT_FALSE(h.pb().state().marks.checked(MenuItem::N1));
    h.pb().run(PlaybackCommand::FullScreen);
    h.view.windowCalls.clear();
    h.pb().run(PlaybackCommand::FullScreen);
    EXPECT_EQ(h.view.windowCalls, (std::vector<std::string>{"maximized(0)", "bordered(1)"}));
}

TEST(WindowModeTest, ResizeLaysTheDisplayAreaOut) {
    Harness h;
    RecordingSpec recording;
    recording.width = 640;
    recording.height = 480;
    recording.frameCount = 3;
    recording.settings.autoScale = 1;
    recording.settings.maximized = 1;
    h.view.client = {800, 600};
    h.start(recording);
    // Centred in the client area: (800 - 640) / 2 = 80 and (600 - 480) / 2 = 60.
    EXPECT_EQ(h.view.displayArea, (DisplayArea{80, 60, 640, 480}));

    struct Case {
        Size client;
        Size outer;
        DisplayArea area;
        bool stretch;
    };
    // Width and height are treated apart: a side that fits is centred, one that does not starts at
    // 0 and is cut to the client's. At 500 x 600 that gives x 0 and width 500, but y (600 - 480) /
    // 2 = 60 and height 480. The last case expects the area of the case before it, so their order
    // matters.
    for (const Case& c : {Case{{500, 600}, {516, 632}, {0, 60, 500, 480}, true},
                          Case{{1000, 400}, {1016, 432}, {180, 0, 640, 400}, true},
                          Case{{700, 500}, {716, 532}, {30, 10, 640, 480}, false},
                          // A window of 10 pixels or less keeps its layout.
                          Case{{0, 500}, {10, 532}, {30, 10, 640, 480}, false}}) {
        h.view.client = c.client;
        h.view.outer = c.outer;
        h.pb().run(PlaybackCommand::Resize);
        EXPECT_EQ(h.view.displayArea, c.area);
        // The view and the presentation each keep the area and must not drift apart.
        EXPECT_EQ(h.pb().presentation().displayArea(), c.area);
        EXPECT_EQ(h.pb().presentation().stretchActive(), c.stretch);
        EXPECT_EQ(h.pb().clock().stepLock.load(), 0);
    }
}

TEST(WindowModeTest, ResizeInsideTheSwitchDoesNotTakeTheLockAgain) {
    Harness h;
    RecordingSpec recording;
    recording.settings.fullScreen = 1;
    h.start(recording);
    std::vector<std::int32_t> locks;
    // The fake view calls this while the switch is still changing the window, so the resize runs
    // nested inside it.
    h.view.onResize = [&] {
        h.pb().run(PlaybackCommand::Resize);
        locks.push_back(h.pb().clock().stepLock.load());
    };
    h.pb().run(PlaybackCommand::FullScreen);
    // Read after each nested resize: still -1, so the resize neither took nor released the lock
    // that the switch holds. Only the end of the switch brings it back to 0.
    EXPECT_EQ(locks, (std::vector<std::int32_t>{-1, -1, -1}));
    EXPECT_EQ(h.pb().clock().stepLock.load(), 0);
}

TEST(WindowModeTest, ResizeBeforeTheFirstShowingDoesNothing) {
    Harness h;
    RecordingSpec recording;
    auto file = openPlayerFile(h.writeFile(test::makeSingle(recording)));
    ASSERT_TRUE(file);
    // Put together by hand and not with h.start, so that playback gets no further than FormCreate
    // and is still initialising when the resize comes.
    h.playback = std::make_unique<Playback>(
        PlaybackServices{h.timers, h.sound, h.startEvent, h.tempFiles, h.messages, *h.painter, h.view.ports()});
    h.pb().FormCreate(std::move(*file), BlockAccess::open(), "");
    EXPECT_TRUE(h.pb().state().initialising());
    h.pb().run(PlaybackCommand::Resize);
    EXPECT_EQ(h.view.displayArea, DisplayArea{});
    EXPECT_EQ(h.pb().clock().stepLock.load(), 0);
}

// --- teardown ---

TEST(TeardownTest, ReleasesEverythingInOrderAndDeletesTheSoundFiles) {
    Harness h;
    h.start(withSound());
    const std::string wav = h.tempFiles.soundFilePath(0);
    // Makes sure there is a file to delete; otherwise its absence after Exit would show nothing.
    ASSERT_TRUE(std::filesystem::exists(wav));
    h.run(250);
    h.view.windowCalls.clear();
    h.sound.commands.clear();
    h.pb().run(PlaybackCommand::Exit);
    EXPECT_EQ(h.timers.runningCount(), 0u);
    // Each timer resolution period that was begun has to be ended again, besides killing the
    // timers.
    EXPECT_EQ(h.timers.periodsBegun(1), 0);
    EXPECT_EQ(h.view.windowCalls, (std::vector<std::string>{"bordered(0)", "maximized(1)"}));
    // The teardown takes the lock and keeps it, so a step that arrives later finds it held.
    EXPECT_EQ(h.pb().clock().stepLock.load(), -1);
    // Closing is all the device is told; no stop comes before it.
    EXPECT_EQ(h.sound.commands, Commands{WaveAudioCommand::close()});
    EXPECT_FALSE(std::filesystem::exists(wav));
    EXPECT_TRUE(h.tempFiles.files().empty());
    EXPECT_EQ(h.view.exits, 1);
    EXPECT_TRUE(h.view.messages.empty());

    h.pb().run(PlaybackCommand::Close);  // once only
    h.pb().run(PlaybackCommand::KeyDown, 27);
    EXPECT_EQ(h.view.exits, 1);
    EXPECT_EQ(h.tempFiles.removeAllCalls, 1);
}

TEST(TeardownTest, PausedPlaybackHasItsTimersKilledToo) {
    Harness h;
    h.start(RecordingSpec{});
    // While paused the clock does not count as playing, but the teardown must not conclude from
    // this that there are no timers to kill.
    h.pb().run(PlaybackCommand::Pause);
    h.pb().run(PlaybackCommand::Close);
    EXPECT_EQ(h.timers.runningCount(), 0u);
    EXPECT_EQ(h.timers.periodsBegun(1), 0);
}

TEST(TeardownTest, TimerFailuresAreReportedAndTheTeardownGoesOn) {
    Harness h;
    h.start(withSound());
    h.timers.failKillEvent = true;
    h.timers.failEndPeriod = true;
    h.pb().run(PlaybackCommand::Close);
    // Two timers that cannot be killed and one period that cannot be ended make three messages;
    // none of them keeps the sound file from being deleted or the exit from coming.
    EXPECT_EQ(h.view.messages, (std::vector<std::string>{"error1", "error2", "error3"}));
    EXPECT_EQ(h.view.exits, 1);
    EXPECT_FALSE(std::filesystem::exists(h.tempFiles.soundFilePath(0)));
    // The timers the fake could not kill must not call into a released playback object.
    h.timers.failKillEvent = false;
    // Ids that belong to no timer are tried as well, so the results are ignored.
    for (platform::TimerId id = 1; id < 10; ++id) (void)h.timers.timeKillEvent(id);
}

TEST(TeardownTest, AStepQueuedBeforeTheCloseFindsTheLockHeld) {
    Harness h;
    h.start(RecordingSpec{});
    // advance only lets the timers fire; the step stays in the message queue until deliverAll,
    // which leaves room for Close in between.
    h.timers.advance(100);  // posted, not delivered yet
    ASSERT_EQ(h.messages.pendingFrameSteps(), 1u);
    h.pb().run(PlaybackCommand::Close);
    h.messages.deliverAll();
    EXPECT_TRUE(h.view.frameLabels.empty());
    // Still the value from the start: the step for frame 1 was delivered but showed nothing and
    // wrote no label.
    EXPECT_EQ(h.pb().state().nextFrame, 1);
}

}  // namespace
}  // namespace sr::engine
