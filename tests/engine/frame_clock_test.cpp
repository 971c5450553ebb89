// The frame clock: timer periods, the frame step's texts, the catch-up over empty records, the
// glide budget and the glide's click hold, the end actions, the lock, and messages that arrive while
// a step shows a message box.

#include <gtest/gtest.h>

#include "authoring/byte_writer.h"
#include "engine_fixture.h"

namespace sr::engine {
namespace {

using platform::WaveAudioCommand;
using test::FrameSpec;
using test::Harness;
using test::RecordingSpec;

// One row of the timer table. The rows fit a whole-number division of the frame period by 40, held
// to at least 1, for the sub-tick count, and the period divided by that count, rounded down, for
// the sub-tick period: 333 / 40 = 8 sub-ticks, and 333 / 8 = 41 ms.
struct PeriodCase {
    std::int32_t period;
    std::int32_t subTicksPerFrame;
    std::uint32_t subTickPeriod;
};

TEST(FrameClockTest, TimerPeriodsFollowTheFramePeriod) {
    for (const PeriodCase& c : {PeriodCase{39, 1, 39}, PeriodCase{50, 1, 50}, PeriodCase{80, 2, 40},
                                PeriodCase{333, 8, 41}, PeriodCase{1000, 25, 40}}) {
        SCOPED_TRACE(c.period);
        Harness h;
        RecordingSpec recording;
        recording.period = c.period;
        h.start(recording);
        EXPECT_EQ(h.pb().clock().subTicksPerFrame, c.subTicksPerFrame);
        EXPECT_EQ(h.pb().clock().glideSteps, c.subTicksPerFrame);
        EXPECT_EQ(h.timers.periodOf(h.pb().clock().frameTimer), static_cast<std::uint32_t>(c.period));
        EXPECT_EQ(h.timers.periodOf(h.pb().clock().subTickTimer), c.subTickPeriod);
        EXPECT_EQ(h.timers.periodsBegun(1), 1);
        EXPECT_TRUE((h.pb().clock().playing.load() != 0));
        // Starting shows frame 0 and must leave the clock playing with the lock back at 0, or the
        // first timer tick would find a step still running.
        EXPECT_EQ(h.pb().clock().stepLock.load(), 0);
    }
}

// Starting has already shown frame 0, so nextFrame begins at 1, and the first timed step comes
// when a whole period has passed: nothing at 99 ms, frame 1 at 100 ms.
TEST(FrameClockTest, OneStepPerPeriodWhilePlayingNoneWhilePaused) {
    Harness h;
    RecordingSpec recording;
    recording.period = 100;
    h.start(recording);
    EXPECT_EQ(h.pb().state().nextFrame, 1);
    h.run(99);
    EXPECT_EQ(h.pb().state().nextFrame, 1);
    h.run(1);
    EXPECT_EQ(h.pb().state().nextFrame, 2);
    h.run(300);
    EXPECT_EQ(h.pb().state().nextFrame, 5);

    h.pb().run(PlaybackCommand::Pause);
    const auto posted = h.messages.frameStepsPosted();
    h.run(500);
    EXPECT_EQ(h.messages.frameStepsPosted(), posted);
    EXPECT_EQ(h.pb().state().nextFrame, 5);
    h.pb().run(PlaybackCommand::Pause);
    // Pause is a toggle. One period after resuming brings one step, so the 500 ms spent paused are
    // not made up.
    h.run(100);
    EXPECT_EQ(h.pb().state().nextFrame, 6);
}

// 631 frames of 333 ms last 210123 ms, shown as 3:30. The label and the position count frames from
// 1, so with frame 1 on show they give 2 while nextFrame is also 2.
TEST(FrameClockTest, LabelAndCaptionCountFramesAndTime) {
    Harness h;
    RecordingSpec recording;
    recording.frameCount = 631;
    recording.period = 333;
    recording.cursor = false;
    h.start(recording);
    h.run(333);
    EXPECT_EQ(h.view.frameLabel, "帧: 2/631 时间: 0:0/3:30");
    EXPECT_EQ(h.view.caption, "0:0/3:30 Test");
    EXPECT_EQ(h.view.positioned.back(), 2);

    h.pb().run(PlaybackCommand::Restart);  // frame 0 at once
    EXPECT_EQ(h.view.frameLabel, "帧: 1/631 时间: 0:0/3:30");
    EXPECT_EQ(h.view.caption, "0:0/3:30 Test");
    EXPECT_EQ(h.view.positioned.back(), 1);

    h.runFrames(15);  // the step showing frame 15
    // The two times differ by one frame. The label's time includes the frame on show, 16 * 333 =
    // 5328 ms, hence 0:5; the caption's agrees with the frame's start, 15 * 333 = 4995 ms, hence
    // 0:4.
    EXPECT_EQ(h.view.frameLabel, "帧: 16/631 时间: 0:5/3:30");
    EXPECT_EQ(h.view.caption, "0:4/3:30 Test");
}

TEST(FrameClockTest, TheWindowsTextsComeInTheInterfacesLanguage) {
    // The label's numbers go into the translated text wherever it puts them; the recording's
    // title in the caption stays as recorded.
    Harness h;
    // The keys are the untranslated texts with their placeholders. %3 stands for the whole
    // "0:0/3:30" pair, so a translation can move it but not split it.
    h.view.translations = {{"帧: %1/%2 时间: %3", "Time %3, frame %1 of %2"}, {"多节", "Sections"}};
    RecordingSpec recording;
    recording.frameCount = 631;
    recording.period = 333;
    h.start(recording);
    EXPECT_EQ(h.view.sectionsButtonCaption, "Sections");
    h.run(333);
    EXPECT_EQ(h.view.frameLabel, "Time 0:0/3:30, frame 2 of 631");
    EXPECT_EQ(h.view.caption, "0:0/3:30 Test");
}

// A step during which `ticks` frame periods pass (the step is slow): the view's repaint hook lets
// the clock run inside the step that shows frame `slowFrame`, after its record was read.
void makeStepSlow(Harness& h, std::int32_t slowFrame, std::int32_t ticks) {
    // Only inside a step (the glide repaints too), and once.
    h.view.onRepaint = [&h, slowFrame, ticks, done = false]() mutable {
        // The lock is above 0 while a step runs, and nextFrame still names the frame being shown
        // until that step has finished. Together they pick out the one step that is to be slow.
        if (done || h.pb().clock().stepLock.load() <= 0 || h.pb().state().nextFrame != slowFrame) return;
        done = true;
        // Advancing here fires the timers from inside the step, so the frame ticks are counted as
        // missed instead of starting further steps. The product is widened first so that it is
        // computed in 64 bits.
        h.timers.advance(static_cast<std::int64_t>(ticks) * h.pb().state().framePeriod);
    };
}

// nextFrameAfter is slowFrame + 1 plus the number of empty records passed over, so a row with
// slowFrame + 1 expects no catch-up at all.
struct CatchUpCase {
    const char* name;
    std::vector<FrameSpec> frames;  // frames 0 .. 9
    std::int32_t slowFrame;
    std::int32_t ticks;
    std::int32_t nextFrameAfter;
};

// At most one record is passed for each missed tick. In the first row frame 1 is slow by 2 ticks:
// frames 2 and 3 are passed and frame 4, though empty, stays next. In the last row frame 7 is
// passed, but frames 8 and 9 are the last two of ten, so nextFrame stops at 8.
TEST(FrameClockTest, CatchUpPassesOverEmptyRecordsOnly) {
    const FrameSpec block{}, empty{false, false}, iconOnly{false, true};
    const CatchUpCase cases[] = {
        {"two of three empty records passed", {block, block, empty, empty, empty, block}, 1, 2, 4},
        {"a block stops it", {block, block, empty, block, empty, empty}, 1, 2, 3},
        {"a cursor shape stops it", {block, block, iconOnly, empty}, 1, 2, 2},
        {"no missed tick, no pass", {block, block, empty, empty}, 1, 0, 2},
        {"not into the last two frames",
         {block, block, block, block, block, block, empty, empty, empty, empty}, 6, 4, 8},
    };
    for (const CatchUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        RecordingSpec recording;
        recording.frameCount = 10;
        recording.frames = c.frames;
        h.start(recording);
        // Frame 0 was shown by the start, so slowFrame - 1 steps leave slowFrame as the next one;
        // for slowFrame 1 that is no step at all.
        h.runFrames(c.slowFrame - 1);
        ASSERT_EQ(h.pb().state().nextFrame, c.slowFrame);
        makeStepSlow(h, c.slowFrame, c.ticks);
        h.runFrames(1);
        EXPECT_EQ(h.pb().state().nextFrame, c.nextFrameAfter);
        // The reader must pass the same records as the playback state. If the two drifted apart,
        // the next step would show one frame's number with another frame's record.
        EXPECT_EQ(h.pb().reader()->nextFrame(), c.nextFrameAfter);
        EXPECT_EQ(h.pb().clock().stepLock.load(), 0);
    }
}

// Frames 2 and 3 are empty and time passes during the step, which would allow a pass while
// playing. Paused, the step must advance by exactly one frame, or a seek made of single steps
// would overshoot its target.
TEST(FrameClockTest, CatchUpIsOffWhilePaused) {
    Harness h;
    RecordingSpec recording;
    recording.frames = {{}, {}, {false, false}, {false, false}};
    h.start(recording);
    h.pb().run(PlaybackCommand::Pause);
    h.view.onRepaint = [&h] { h.timers.advance(300); };
    h.pb().FrameStep();  // a single step while paused, as a seek sends it
    EXPECT_EQ(h.pb().state().nextFrame, 2);
}

// The budget is the sub-ticks of a frame, less one, less the whole sub-ticks that passed during
// the step. With 666 ms in the step that is 8 - 1 - 16 = -9: the value is not held at 0, and a
// budget of 0 or below means there is nothing left to glide.
TEST(FrameClockTest, GlideBudgetAfterAStep) {
    struct Case {
        std::int32_t period;
        std::int32_t msDuringStep;
        std::int32_t glideSteps;
    };
    // 333 ms: 8 sub-ticks of 41 ms; one sub-tick during the step leaves 6. 50 ms: one sub-tick a
    // frame, nothing to glide.
    for (const Case& c : {Case{333, 0, 7}, Case{333, 41, 6}, Case{333, 666, -9}, Case{50, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.period << " ms, " << c.msDuringStep << " ms in the step");
        Harness h;
        RecordingSpec recording;
        recording.period = c.period;
        h.start(recording);
        h.runFrames(1);
        h.view.onRepaint = [&h, &c] { h.timers.advance(c.msDuringStep); };
        h.pb().run(PlaybackCommand::Pause);  // paused: the timers leave the glide counters alone
        h.pb().FrameStep();
        EXPECT_EQ(h.pb().clock().glideSteps, c.glideSteps);
        // A step starts the sub-tick count afresh, so the new budget is measured from the frame
        // just shown.
        EXPECT_EQ(h.pb().clock().subTick.load(), 0);
    }
}

TEST(FrameClockTest, GlideMovesTheCursorEverySubTickUntilItsBudgetEnds) {
    Harness h;
    RecordingSpec recording;
    recording.period = 333;
    recording.frames = {{true, false, 100, 100}, {true, false, 100, 100}, {true, false, 170, 100}};
    h.start(recording);
    h.run(333);  // frame 1 shown; the cursor goes to (170, 100) next
    ASSERT_EQ(h.pb().state().nextFrame, 2);
    ASSERT_EQ(h.pb().clock().glideSteps, 7);
    const int repaints = h.view.repaints;
    // 7 * 41 = 287 ms is less than the 333 ms frame period, so no frame step falls into this run
    // and the repaints counted are the glide's own.
    h.run(41 * 7);  // sub-ticks 1 .. 7: six moves, the seventh ends the glide
    EXPECT_EQ(h.view.repaints - repaints, 6);
    EXPECT_EQ(h.pb().clock().subTick.load(), 7);
}

// The step that shows a clicked frame sets the hold. Half of the 8 sub-ticks is 4: the first three
// do nothing, and the fourth lifts the hold, cuts the budget from 7 to 7 - 4 = 3 and sets the
// count back to 0. That leaves two moves, against six for the same distance without a click.
TEST(FrameClockTest, ClickHoldsTheGlideForHalfThePeriod) {
    Harness h;
    RecordingSpec recording;
    recording.period = 333;
    recording.frames = {{}, {true, false, 100, 100}, {true, false, 170, 100}};
    recording.clicks = {{1, 100, 100, 1}};
    h.start(recording);
    h.run(333);
    ASSERT_TRUE(h.pb().clickHold());
    ASSERT_EQ(h.pb().clock().glideSteps, 7);
    const int repaints = h.view.repaints;
    h.run(41 * 3);  // sub-ticks 1 to 3 hold
    EXPECT_TRUE(h.pb().clickHold());
    EXPECT_EQ(h.view.repaints, repaints);
    h.run(41);  // sub-tick 4: the rest of the period glides
    EXPECT_FALSE(h.pb().clickHold());
    EXPECT_EQ(h.pb().clock().glideSteps, 3);
    EXPECT_EQ(h.pb().clock().subTick.load(), 0);
    h.run(41 * 3);  // two moves, then the budget is spent
    EXPECT_EQ(h.view.repaints - repaints, 2);
}

// Because the frame line is matched as text and not as a number, "04" is not found for frame 4.
// Without a match clickShown() is null and no hold is set, so both are checked together after
// every step.
TEST(FrameClockTest, ClickLookupComparesTheFrameLineAsText) {
    Harness h;
    RecordingSpec recording;
    // Frame 2 twice in a row (the later counts), frame 4 written "04" (no match), frame 5.
    const char* entry = "\r\n0\r\n0\r\n0\r\n0\r\n";
    // Each record is eight lines: the frame, x, y and one more value, then the four zeros from
    // entry. The x values differ from record to record, so xLine tells which record was found.
    recording.rawClickText = std::string("2\r\n10\r\n11\r\n1") + entry + "2\r\n20\r\n21\r\n2" + entry + "04\r\n30\r\n31\r\n3" +
                        entry + "5\r\n40\r\n41\r\n3" + entry;
    h.start(recording);
    std::vector<std::string> found;
    for (int n = 1; n <= 5; ++n) {
        h.runFrames(1);
        found.push_back(h.pb().clickShown() ? h.pb().clickShown()->xLine : "-");
        EXPECT_EQ(h.pb().clickHold(), h.pb().clickShown() != nullptr);
    }
    EXPECT_EQ(found, (std::vector<std::string>{"-", "20", "-", "-", "40"}));
}

// Frame 1 has a click and is the frame shown, so the setting alone keeps it from being found. The
// value 2 shows that being non-zero is not enough.
TEST(FrameClockTest, NoClickLookupUnlessTheSettingIsOne) {
    Harness h;
    RecordingSpec recording;
    recording.settings.clickLookup = 2;
    recording.clicks = {{1, 5, 5, 1}};
    h.start(recording);
    h.runFrames(1);
    EXPECT_FALSE(h.pb().clickHold());
    EXPECT_EQ(h.pb().clickShown(), nullptr);
}

// A lock of -1 means held. A step called then returns without drawing or advancing, and it is not
// posted again, unlike a step that arrives while another one is running.
TEST(FrameClockTest, FrameStepWhileHeldChangesNothing) {
    Harness h;
    RecordingSpec recording;
    h.start(recording);
    h.runFrames(2);
    const std::int32_t next = h.pb().state().nextFrame;
    const std::size_t labels = h.view.frameLabels.size();
    std::int32_t lockSeen = 0;
    // The full-screen switch holds the lock while it changes the window.
    h.view.onResize = [&] {
        lockSeen = h.pb().clock().stepLock.load();
        h.pb().FrameStep();
        h.timers.advance(300);  // ticks while held are lost
    };
    h.pb().run(PlaybackCommand::FullScreen);
    // The hook refers to lockSeen, which is destroyed before h, so it is taken off as soon as the
    // switch is done.
    h.view.onResize = nullptr;
    EXPECT_EQ(lockSeen, -1);
    EXPECT_EQ(h.pb().state().nextFrame, next);
    EXPECT_EQ(h.view.frameLabels.size(), labels);
    EXPECT_EQ(h.messages.pendingFrameSteps(), 0u);
    EXPECT_EQ(h.pb().clock().stepLock.load(), 0);
}

// While a step runs the lock is 1 plus the ticks that came in meanwhile. Two timer calls take it
// from 1 to 3 and post no message; the end of the step clears the whole count, not just its own 1.
TEST(FrameClockTest, TimerProcCountsTicksOnlyWhileAStepRuns) {
    Harness h;
    RecordingSpec recording;
    h.start(recording);
    std::vector<std::int32_t> locks;
    h.view.onFrameLabel = [&] {
        locks.push_back(h.pb().clock().stepLock.load());
        h.pb().FrameTimerProc();
        h.pb().FrameTimerProc();
        locks.push_back(h.pb().clock().stepLock.load());
    };
    h.runFrames(1);
    EXPECT_EQ(locks, (std::vector<std::int32_t>{1, 3}));
    EXPECT_EQ(h.pb().clock().stepLock.load(), 0);
    EXPECT_EQ(h.messages.pendingFrameSteps(), 0u);
}

// Fast play divides the period by five: 333 / 5 = 66 ms. Five steps fit into 333 ms, which takes
// nextFrame from 1 to 6, and no sub-tick message goes out in that time.
TEST(FrameClockTest, FastPlayCountsSubTicksAndSendsNone) {
    Harness h;
    RecordingSpec recording;
    recording.period = 333;
    h.start(recording);
    h.pb().run(PlaybackCommand::Fast);
    const auto sent = h.messages.subTicksSent();
    h.run(333);
    EXPECT_EQ(h.messages.subTicksSent(), sent);
    EXPECT_EQ(h.pb().state().nextFrame, 6);  // a step every 66 ms
}

// --- end actions ---

TEST(FrameEndTest, WithoutLoopingTheProgramEndsOnePeriodAfterTheLastFrame) {
    Harness h;
    RecordingSpec recording;
    recording.frameCount = 5;
    recording.settings.loop = 0;
    recording.soundMs = 1000;
    h.start(recording);
    // Four periods show frames 1 to 4. nextFrame then equals the frame count, but the last frame
    // keeps its full period on screen, so the exit comes with the fifth tick.
    h.run(400);
    EXPECT_EQ(h.pb().state().nextFrame, 5);
    EXPECT_EQ(h.view.exits, 0);
    h.run(100);
    EXPECT_EQ(h.view.exits, 1);
    EXPECT_TRUE(h.pb().state().closed());
    // Closing leaves the lock at the held value for good, so a late tick or step message finds it
    // held and does nothing.
    EXPECT_EQ(h.pb().clock().stepLock.load(), -1);
    EXPECT_EQ(h.timers.runningCount(), 0u);
    EXPECT_EQ(h.sound.commands.back(), WaveAudioCommand::close());
    h.run(500);  // nothing runs any more
    EXPECT_EQ(h.view.exits, 1);
}

// The tick after the last frame both wraps and shows frame 0, so nextFrame is 1 at once and no
// period is lost. The sound is stopped before it is played from 0. Five frames of 100 ms last half
// a second, hence the 0:0 total.
TEST(FrameEndTest, LoopingRestartsAtFrameZeroWithTheSound) {
    Harness h;
    RecordingSpec recording;
    recording.frameCount = 5;
    recording.settings.loop = 1;
    recording.soundMs = 1000;
    h.start(recording);
    h.run(400);
    // The commands given at the start are dropped, so the comparison below sees just those of the
    // loop.
    h.sound.commands.clear();
    h.run(100);
    EXPECT_EQ(h.view.exits, 0);
    EXPECT_EQ(h.pb().state().nextFrame, 1);
    EXPECT_EQ(h.view.frameLabel, "帧: 1/5 时间: 0:0/0:0");
    EXPECT_EQ(h.sound.commands, (std::vector<WaveAudioCommand>{WaveAudioCommand::stop(), WaveAudioCommand::playFrom(0)}));
    h.run(100);
    EXPECT_EQ(h.pb().state().nextFrame, 2);
}

// Wrapping during fast play sends neither the stop nor the play command that a loop at normal
// speed sends. The list is cleared after the switch to fast play so that commands from the switch
// itself do not count.
TEST(FrameEndTest, LoopingDuringFastPlayRestartsSilently) {
    Harness h;
    RecordingSpec recording;
    recording.frameCount = 5;
    recording.settings.loop = 1;
    recording.soundMs = 1000;
    h.start(recording);
    h.pb().run(PlaybackCommand::Fast);
    h.sound.commands.clear();
    h.run(20 * 5);  // 5 fast steps of 20 ms: the end, then frame 0
    EXPECT_EQ(h.view.frameLabel, "帧: 1/5 时间: 0:0/0:0");
    EXPECT_TRUE(h.sound.commands.empty());
}

// The range starts on frame 3 and its end is exclusive: frames 3, 4 and 5 are shown, and the
// program ends when frame 6 would be due. The loop setting is 1 here, so the range takes
// precedence over it.
TEST(FrameEndTest, APlayRangeEndsTheProgramEvenWhenLooping) {
    Harness h;
    RecordingSpec recording;
    recording.frameCount = 30;
    recording.settings.loop = 1;
    h.start(recording, "playfromto(3,6)");
    h.runFrames(2);  // frames 4 and 5
    EXPECT_EQ(h.pb().state().nextFrame, 6);
    h.run(100);
    EXPECT_EQ(h.view.exits, 1);
}

// With a further section the end of one leads to the next, whatever the loop setting. With a
// single section the setting decides: 0 ends the program, 1 starts section 0 again. The third
// tick, at 300 ms, is the end of a three-frame section.
TEST(FrameEndTest, MultiSectionEndsSwitchSectionsOrClose) {
    struct Case {
        std::int32_t sections;
        std::uint32_t loop;
        std::int32_t switchedTo;  // -1: none, the program ends
    };
    for (const Case& c : {Case{2, 0, 1}, Case{2, 1, 1}, Case{1, 0, -1}, Case{1, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << c.sections << " sections, loop " << c.loop);
        Harness h;
        RecordingSpec recording;
        recording.frameCount = 3;
        recording.settings.loop = c.loop;
        std::vector<authoring::NamedSection> sections;
        for (std::int32_t i = 0; i < c.sections; ++i) sections.push_back({"s", test::makeSection(recording), std::nullopt});
        h.start(h.writeFile(authoring::writeMulti(authoring::fakeProgramImage(), sections)));
        h.run(300);
        if (c.switchedTo < 0) {
            EXPECT_EQ(h.startEvent.signalled.size(), 1u);  // no second section start
            EXPECT_EQ(h.view.exits, 1);
        } else {
            // The start event is signalled once per section start. For a single looping section
            // the index is 0 before and after, so the second signal is what shows that it was
            // started again.
            ASSERT_EQ(h.startEvent.signalled.size(), 2u);
            EXPECT_EQ(h.pb().state().section, c.switchedTo);
            EXPECT_EQ(h.view.exits, 0);
        }
    }
}

// The numbers are virtual key codes: 13 is Enter, 32 is Space and 27 is Escape.
TEST(FrameEndTest, EscapeClosesOtherKeysDoNothing) {
    Harness h;
    h.start(RecordingSpec{});
    h.pb().run(PlaybackCommand::KeyDown, 13);
    h.pb().run(PlaybackCommand::KeyDown, 32);
    EXPECT_EQ(h.view.exits, 0);
    h.pb().run(PlaybackCommand::KeyDown, 27);
    EXPECT_EQ(h.view.exits, 1);
}

// --- block failures inside a step ---

Bytes zlibBlockThatFails() {
    Bytes b;
    authoring::ByteWriter w(b);
    w.i32(200);  // expanded size
    // The first byte, 't', is 0x74. Its low four bits are 4, where a zlib header must have 8 for
    // deflate, so decompression fails at the header.
    w.text("this is not a zlib stream");
    return b;
}

Bytes rleBlockOverCapacity() {
    Bytes b;
    authoring::ByteWriter w(b);
    for (std::uint32_t word : {0x4D42u, 0u, 0u, 65535u, 0x1234u, 1u, 2u, 3u}) {
        // The words are stored as 16 bits with the low byte first: 0x1234 becomes 0x34, 0x12.
        w.u8(static_cast<std::uint8_t>(word));
        w.u8(static_cast<std::uint8_t>(word >> 8));
    }
    return b;
}

// The bad block belongs to frame 3. Its record can still be read, so the failure costs one message
// and that frame's block; after frame 4 both the state and the reader stand at 5.
TEST(FrameStepFailureTest, BlockFailuresShowTheirMessagesAndPlaybackGoesOn) {
    struct Case {
        BlockCodec codec;
        Bytes block;
        const char* message;
    };
    for (const Case& c : {Case{BlockCodec::Zlib, zlibBlockThatFails(), "高度无损解压缩出错"},
                          Case{BlockCodec::WordRle, rleBlockOverCapacity(), "解压缩1出错"}}) {
        SCOPED_TRACE(c.message);
        Harness h;
        RecordingSpec recording;
        recording.codec = c.codec;
        recording.storedBlocks = {{3, c.block}};
        h.start(recording);
        h.runFrames(4);
        EXPECT_EQ(h.view.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(h.pb().state().nextFrame, 5);
        EXPECT_EQ(h.pb().reader()->nextFrame(), 5);
    }
}

// A message box runs its own message loop, so a frame step can be delivered while the outer step
// is still inside the failing block. Running it there would read the next record in the middle of
// the current one, so it is put back in the queue.
TEST(FrameStepFailureTest, AFrameStepDeliveredDuringTheMessageBoxWaitsForTheStep) {
    Harness h;
    RecordingSpec recording;
    recording.codec = BlockCodec::Zlib;
    recording.storedBlocks = {{3, zlibBlockThatFails()}};
    h.start(recording);
    h.runFrames(2);
    ASSERT_EQ(h.pb().state().nextFrame, 3);

    std::int32_t nextDuringBox = -1;
    std::size_t labelsDuringBox = 0;
    h.view.onMessage = [&](const std::string&) {
        h.messages.postFrameStep();
        h.messages.deliverAll();  // the modal box's loop
        // A glide step inside a running step must leave the state alone too.
        h.pb().GlideStep();
        nextDuringBox = h.pb().state().nextFrame;
        labelsDuringBox = h.view.frameLabels.size();
    };
    const std::size_t labelsBefore = h.view.frameLabels.size();
    h.pb().FrameStep();
    EXPECT_EQ(nextDuringBox, 3);
    // The one new label is the outer step's, written before the block was unpacked; the nested
    // step added none.
    EXPECT_EQ(labelsDuringBox, labelsBefore + 1);
    EXPECT_EQ(h.pb().state().nextFrame, 4);
    EXPECT_EQ(h.pb().clock().stepLock.load(), 0);
    // The held step was posted again and runs now, after the first.
    EXPECT_EQ(h.messages.pendingFrameSteps(), 1u);
    h.messages.deliverAll();
    EXPECT_EQ(h.pb().state().nextFrame, 5);
}

// Escape arrives in the middle of the step, and closing at once would end the playback under a
// step still using it. The close is kept until the step is done: nextFrame reaches 2, so frame 1
// was completed first.
TEST(FrameStepFailureTest, CloseDuringTheMessageBoxRunsWhenTheStepEnds) {
    Harness h;
    RecordingSpec recording;
    recording.codec = BlockCodec::Zlib;
    recording.storedBlocks = {{1, zlibBlockThatFails()}};
    h.start(recording);
    h.view.onMessage = [&](const std::string&) { h.pb().run(PlaybackCommand::KeyDown, 27); };
    h.runFrames(1);
    EXPECT_EQ(h.view.exits, 1);
    EXPECT_TRUE(h.pb().state().closed());
    EXPECT_EQ(h.pb().state().nextFrame, 2);
}

TEST(FrameStepFailureTest, ABrokenRecordIsReportedOnceAndTheClockGoesOn) {
    Harness h;
    RecordingSpec recording;
    recording.frameCount = 8;
    recording.settings.loop = 1;
    Bytes file = test::makeSingle(recording);
    // Frame 4's block size, made negative: the record cannot be read.
    std::int64_t frame4 = 0;
    {
        // This scope walks the intact file to find the record, and its readers are gone before the
        // bytes are changed.
        MemorySource source(file);
        auto container = readContainer(source);
        ASSERT_TRUE(container);
        auto section = readSection(source, container->sections.front().range);
        ASSERT_TRUE(section);
        FrameReader reader(source, *section, BlockAccess::open());
        ASSERT_TRUE(reader.startAtFrame0());
        for (std::int32_t f = 1; f <= 3; ++f) ASSERT_TRUE(reader.readframe(f));
        // With frame 3 read, the reader's record start is that of frame 4. Eight 4-byte fields
        // come before the block size, so it lies 32 bytes in; this holds as long as frame 4 has no
        // icon bytes, which would push it further.
        frame4 = reader.recordStart();
    }
    // x, y, icon length, block marker, four rectangle sides, then the size.
    authoring::ByteWriter(file).patchI32(static_cast<std::size_t>(frame4 + 32), -5);
    h.start(h.writeFile(file));

    h.runFrames(7);
    ASSERT_EQ(h.view.messages.size(), 1u);
    EXPECT_NE(h.view.messages[0].find("frame 5"), std::string::npos) << h.view.messages[0];  // index 4, from 1
    // The reader cannot get past the broken record, yet the steps go on counting up to the frame
    // count, so the loop is still reached.
    EXPECT_EQ(h.pb().state().nextFrame, 8);
    // The loop places the stream again: frames 0 to 3 are read anew, frame 4 fails without a
    // second message.
    h.runFrames(6);
    EXPECT_EQ(h.view.messages.size(), 1u);
    EXPECT_EQ(h.pb().state().nextFrame, 6);
    // The first of the six steps wraps to frame 0 and the other five take nextFrame to 6. The
    // reader stays at 4, the record it cannot read. Here the two positions do differ, unlike after
    // a block that merely fails to unpack.
    EXPECT_EQ(h.pb().reader()->nextFrame(), 4);
}

}  // namespace
}  // namespace sr::engine
