// Playing at a speed: the speeds taken and refused, the frame clock's periods and the glide at each
// speed, pictures and sound in step over a long play, a change of speed while playing, the speed
// kept through seeks, loops and section switches, and fast play beside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "authoring/screen_recording.h"
#include "engine/play_speed.h"
#include "engine_fixture.h"

namespace sr::engine {
namespace {

using platform::WaveAudioCommand;
using test::Harness;
using test::RecordingSpec;

TEST(PlaySpeedTest, ParsesDecimalSpeedsAndRefusesTheRestSayingWhy) {
    struct Good {
        const char* text;
        std::int32_t speed;
    };
    for (const Good& c : {Good{"1.5", 150}, Good{"2", 200}, Good{"0.75", 75}, Good{"0.25", 25}, Good{"4", 400},
                          Good{"1", 100}, Good{"1.00", 100}, Good{"3.0", 300}, Good{".5", 50}, Good{"01.5", 150},
                          Good{"4.000", 400}, Good{"1.255", 126}}) {
        SCOPED_TRACE(c.text);
        auto speed = parseSpeed(c.text);
        ASSERT_TRUE(speed.ok()) << speed.error().message;
        EXPECT_EQ(*speed, c.speed);
    }
    struct Bad {
        const char* text;
        const char* says;
    };
    for (const Bad& c : {Bad{"", "not a number"}, Bad{"fast", "not a number"}, Bad{"1.5x", "not a number"},
                         Bad{"1,5", "not a number"}, Bad{"1e0", "not a number"}, Bad{"nan", "not a number"},
                         Bad{" 2", "not a number"}, Bad{"0.24", "outside 0.25 to 4"}, Bad{"4.01", "outside 0.25 to 4"},
                         Bad{"0", "outside 0.25 to 4"}, Bad{"-1", "outside 0.25 to 4"},
                         Bad{"100000000000000000000", "outside 0.25 to 4"}, Bad{".", "not a number"},
                         Bad{"1.2.3", "not a number"}, Bad{"-0.5", "outside 0.25 to 4"}, Bad{"0.249", "outside 0.25 to 4"},
                         Bad{"4.0001", "outside 0.25 to 4"}}) {
        SCOPED_TRACE(c.text);
        auto speed = parseSpeed(c.text);
        ASSERT_FALSE(speed.ok());
        EXPECT_NE(speed.error().message.find(c.says), std::string::npos) << speed.error().message;
    }
}

TEST(PlaySpeedTest, TheMenusSpeedsAndTheirTexts) {
    std::vector<std::string> texts;
    for (const std::int32_t speed : playSpeeds()) {
        EXPECT_TRUE(validSpeed(speed));
        texts.push_back(speedText(speed));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"0.5x", "0.75x", "1x", "1.25x", "1.5x", "1.75x", "2x", "3x"}));
}

struct PeriodCase {
    std::int32_t period;
    std::int32_t speed;
    std::uint32_t frameTick;  // the frame timer's period
    std::uint32_t subTick;    // the sub-tick timer's period
};

// P / s where whole; else at most 10 ms, dividing P / s into equal parts. The sub-ticks are as many
// per frame as at 1x.
constexpr PeriodCase kPeriods[] = {
    {333, 100, 333, 41}, {333, 50, 666, 83},  {333, 75, 444, 55}, {333, 150, 222, 27}, {333, 200, 9, 20},
    {333, 300, 111, 13}, {100, 150, 9, 33},   {100, 200, 50, 25}, {100, 125, 80, 40},  {100, 175, 9, 28},
    {50, 300, 8, 16},    {80, 400, 20, 10},   {1000, 75, 9, 53},
};

TEST(PlaySpeedTest, TheSlowerAndFasterKeysStepAlongTheList) {
    struct Case {
        std::int32_t from, steps, to;
    };
    const Case cases[] = {
        {100, 1, 125}, {100, -1, 75}, {175, 1, 200}, {200, 1, 300}, {300, 1, 300}, {50, -1, 50},
        {160, 1, 175},  // from between two listed speeds: the nearer one that way
        {160, -1, 150}, {25, 1, 50},   {25, -1, 25},  // below the list: nothing slower
        {400, 1, 400},  {400, -1, 300}, {100, 2, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " by " + std::to_string(c.steps));
        EXPECT_EQ(neighbourSpeed(c.from, c.steps), c.to);
    }
}

TEST(PlaySpeedTest, FrameClockPeriodsAtEachSpeed) {
    for (const PeriodCase& c : kPeriods) {
        SCOPED_TRACE(testing::Message() << c.period << " ms at " << speedText(c.speed));
        Harness h;
        RecordingSpec recording;
        recording.period = c.period;
        h.start(recording);
        const std::int32_t subTicksPerFrame = h.pb().clock().subTicksPerFrame;
        h.pb().run(PlaybackCommand::Speed, c.speed);
        EXPECT_EQ(h.pb().state().speed, c.speed);
        EXPECT_EQ(h.pb().clock().subTicksPerFrame, subTicksPerFrame) << "the glide makes the same steps";
        EXPECT_EQ(h.timers.periodOf(h.pb().clock().frameTimer), c.frameTick);
        EXPECT_EQ(h.timers.periodOf(h.pb().clock().subTickTimer), c.subTick);
        EXPECT_EQ(h.timers.runningCount(), 2u) << "the old timers are gone";
    }
}

// Over 12 s of wall time at each speed, a frame comes every P / s: never more, at most one behind.
TEST(PlaySpeedTest, FramesComeEveryPeriodDividedByTheSpeed) {
    for (const PeriodCase& c : kPeriods) {
        SCOPED_TRACE(testing::Message() << c.period << " ms at " << speedText(c.speed));
        Harness h;
        RecordingSpec recording;
        recording.period = c.period;
        recording.frameCount = 2000;
        recording.cursor = false;
        h.start(recording);
        h.pb().run(PlaybackCommand::Speed, c.speed);
        const std::int32_t before = h.pb().state().nextFrame;
        constexpr std::int64_t kWallMs = 12'000;
        h.run(kWallMs);
        const std::int64_t due = kWallMs * c.speed / (static_cast<std::int64_t>(c.period) * 100);
        const std::int64_t shown = h.pb().state().nextFrame - before;
        EXPECT_LE(shown, due);
        EXPECT_GE(shown, due - 1);
    }
}

// At 2x the cursor glides through the same places as at 1x, in half the time.
TEST(PlaySpeedTest, TheGlideMakesTheSameStepsFaster) {
    Harness h;
    RecordingSpec recording;
    recording.period = 332;
    recording.frames = {{true, false, 100, 100}, {true, false, 100, 100}, {true, false, 170, 100},
                        {true, false, 170, 100}};
    h.start(recording);
    h.pb().run(PlaybackCommand::Speed, 200);
    h.run(166);  // frame 1 shown; the cursor goes to (170, 100) next
    ASSERT_EQ(h.pb().state().nextFrame, 2);
    ASSERT_EQ(h.pb().clock().glideSteps, 7);
    const int repaints = h.view.repaints;
    h.run(20 * 7);  // sub-ticks of 20 ms: six moves, the seventh ends the glide
    EXPECT_EQ(h.view.repaints - repaints, 6);
    EXPECT_EQ(h.pb().clock().subTick.load(), 7);
    EXPECT_EQ(h.pb().state().nextFrame, 2) << "the next frame is still due";
    h.run(166 - 140);
    EXPECT_EQ(h.pb().state().nextFrame, 3);
}

// Ten minutes at 1.5x with a frame period that is no whole number of milliseconds at that speed:
// whenever a frame is shown, the sound stands within 40 ms of that frame's time.
TEST(PlaySpeedTest, SoundAndPicturesStayInStepForTenMinutes) {
    struct Case {
        std::int32_t period;
        std::int32_t speed;
    };
    for (const Case& c : {Case{100, 150}, Case{333, 175}}) {
        SCOPED_TRACE(testing::Message() << c.period << " ms at " << speedText(c.speed));
        constexpr std::int64_t kWallMs = 10 * 60 * 1000;
        Harness h;
        RecordingSpec recording;
        recording.period = c.period;
        recording.frameCount = static_cast<std::int32_t>(kWallMs * c.speed / 100 / c.period + 50);
        recording.cursor = false;
        recording.soundMs = 1000;
        h.sound.length = kWallMs * 4;  // the device is a stand-in; its length is what it says
        h.start(recording);
        ASSERT_TRUE(h.pb().state().soundOpen);
        h.pb().run(PlaybackCommand::Speed, c.speed);
        EXPECT_EQ(h.sound.tempo, c.speed / 100.0);

        std::int32_t shown = h.pb().state().nextFrame;
        std::int64_t worst = 0;
        for (std::int64_t t = 0; t < kWallMs; ++t) {
            h.run(1);
            h.sound.elapse(1);
            if (h.pb().state().nextFrame == shown) continue;
            shown = h.pb().state().nextFrame;
            const std::int64_t pictureMs = static_cast<std::int64_t>(shown - 1) * c.period;
            worst = std::max<std::int64_t>(worst, std::llabs(h.sound.position - pictureMs));
        }
        EXPECT_LE(worst, 40);
        const std::int64_t recordingMs = kWallMs * c.speed / 100;
        EXPECT_NEAR(static_cast<double>(shown - 1) * c.period, static_cast<double>(recordingMs), c.period + 40.0);
    }
}

// A change of speed while playing: the sound is only told the tempo (no stop, no new position), and
// the pictures go on from the frame they stood at, the next one within the new period.
TEST(PlaySpeedTest, ChangingSpeedWhilePlayingNeitherStopsNorJumps) {
    for (const std::int32_t speed : playSpeeds()) {
        if (speed == kNormalSpeed) continue;
        SCOPED_TRACE(speedText(speed));
        Harness h;
        RecordingSpec recording;
        recording.period = 100;
        recording.frameCount = 200;
        recording.soundMs = 1000;
        h.start(recording);
        h.run(5050);
        const std::int32_t before = h.pb().state().nextFrame;
        h.sound.commands.clear();
        h.pb().run(PlaybackCommand::Speed, speed);
        EXPECT_EQ(h.sound.commands, (std::vector<WaveAudioCommand>{WaveAudioCommand::setTempo(speed / 100.0)}));
        EXPECT_EQ(h.pb().state().nextFrame, before) << "no frame passed over or repeated";
        std::int64_t waited = 0;
        while (h.pb().state().nextFrame == before && waited < 1000) {
            h.run(1);
            ++waited;
        }
        EXPECT_EQ(h.pb().state().nextFrame, before + 1);
        EXPECT_LE(waited, 100 * 100 / speed + 10) << "the next frame came late";
    }
}

TEST(PlaySpeedTest, ASpeedOutsideTheRangeOrTheSameChangesNothing) {
    for (const std::int32_t speed : {0, 24, 401, -150, 100}) {
        SCOPED_TRACE(speed);
        Harness h;
        RecordingSpec recording;
        recording.soundMs = 1000;
        h.start(recording);
        const platform::TimerId frameTimer = h.pb().clock().frameTimer;
        h.sound.commands.clear();
        h.pb().run(PlaybackCommand::Speed, speed);
        EXPECT_EQ(h.pb().state().speed, 100);
        EXPECT_EQ(h.pb().clock().frameTimer, frameTimer);
        EXPECT_TRUE(h.sound.commands.empty());
    }
}

// The speed belongs to the playback, not to the place in it.
TEST(PlaySpeedTest, SeeksLoopsAndRestartsKeepTheSpeed) {
    Harness h;
    RecordingSpec recording;
    recording.period = 100;
    recording.frameCount = 30;
    recording.keyFrames = {10, 20};
    recording.settings.loop = 1;
    recording.soundMs = 3000;
    h.start(recording);
    h.pb().run(PlaybackCommand::Speed, 200);
    const auto period = [&h] { return h.timers.periodOf(h.pb().clock().frameTimer); };

    h.sound.commands.clear();
    h.pb().run(PlaybackCommand::KeyFrame, 1);
    EXPECT_EQ(h.sound.commands, (std::vector<WaveAudioCommand>{WaveAudioCommand::stop(), WaveAudioCommand::playFrom(1000)}))
        << "the sound goes on from the recording's time of the frame";
    EXPECT_EQ(period(), 50u);
    const std::int32_t at = h.pb().state().nextFrame;
    h.run(500);
    EXPECT_EQ(h.pb().state().nextFrame, at + 10);

    h.pb().run(PlaybackCommand::ShowFrame, 25);
    h.run(50 * 5);  // frames 26 .. 29, then the loop to frame 0
    EXPECT_EQ(h.pb().state().nextFrame, 1);
    EXPECT_EQ(h.sound.tempo, 2.0);
    EXPECT_EQ(h.pb().state().speed, 200);
    EXPECT_EQ(period(), 50u);
    h.run(50);
    EXPECT_EQ(h.pb().state().nextFrame, 2);

    h.pb().run(PlaybackCommand::Restart);
    h.run(500);
    EXPECT_EQ(h.pb().state().nextFrame, 11);
    EXPECT_EQ(period(), 50u);
}

TEST(PlaySpeedTest, ASectionSwitchKeepsTheSpeed) {
    Harness h;
    h.start(h.writeFile(test::twoSectionsWithSound()));
    h.pb().run(PlaybackCommand::Speed, 150);
    h.pb().run(PlaybackCommand::Section, 1);
    EXPECT_EQ(h.pb().state().section, 1);
    EXPECT_EQ(h.pb().state().speed, 150);
    EXPECT_EQ(h.timers.periodOf(h.pb().clock().frameTimer), frameTickPeriod(100, 150));
    EXPECT_EQ(h.sound.tempo, 1.5);
    const std::int32_t at = h.pb().state().nextFrame;
    h.run(210);  // frame 3 comes due at 200 ms and is shown at the first tick after
    EXPECT_EQ(h.pb().state().nextFrame, at + 3);
}

// Fast play and a speed exclude each other as fast play and pause do: at a speed the fast item and
// button are disabled and the command does nothing; during fast play a speed is refused; back at 1x
// fast play is there again, as it always was.
TEST(PlaySpeedTest, FastPlayAndSpeedExcludeEachOther) {
    Harness h;
    RecordingSpec recording;
    recording.period = 100;
    recording.frameCount = 200;
    recording.soundMs = 1000;
    h.start(recording);

    h.pb().run(PlaybackCommand::Speed, 150);
    EXPECT_FALSE(h.pb().state().marks.enabled(MenuItem::N12));
    EXPECT_FALSE(h.pb().state().marks[ToolButton::ToolButton7].enabled);
    h.pb().run(PlaybackCommand::Fast);
    EXPECT_FALSE(h.pb().state().marks.checked(MenuItem::N12));
    EXPECT_EQ(h.timers.periodOf(h.pb().clock().frameTimer), frameTickPeriod(100, 150));

    h.pb().run(PlaybackCommand::Pause);
    h.pb().run(PlaybackCommand::Pause);
    EXPECT_FALSE(h.pb().state().marks.enabled(MenuItem::N12)) << "resuming does not bring fast play back";

    h.pb().run(PlaybackCommand::Speed, 100);
    EXPECT_TRUE(h.pb().state().marks.enabled(MenuItem::N12));
    EXPECT_TRUE(h.pb().state().marks[ToolButton::ToolButton7].enabled);
    h.pb().run(PlaybackCommand::Fast);
    ASSERT_TRUE(h.pb().state().marks.checked(MenuItem::N12));
    EXPECT_EQ(h.timers.periodOf(h.pb().clock().frameTimer), 20u);

    h.sound.commands.clear();
    h.pb().run(PlaybackCommand::Speed, 200);
    EXPECT_EQ(h.pb().state().speed, 100);
    EXPECT_EQ(h.timers.periodOf(h.pb().clock().frameTimer), 20u);
    EXPECT_TRUE(h.sound.commands.empty());
    const std::int32_t at = h.pb().state().nextFrame;
    h.run(100);
    EXPECT_EQ(h.pb().state().nextFrame, at + 5) << "fast play steps five times as often";
}

// While paused, a new speed waits: nothing steps, and resuming plays at it.
TEST(PlaySpeedTest, ASpeedChosenWhilePausedAppliesAtResume) {
    Harness h;
    RecordingSpec recording;
    recording.period = 100;
    recording.frameCount = 200;
    recording.soundMs = 5000;
    h.start(recording);
    h.run(1000);
    h.pb().run(PlaybackCommand::Pause);
    const std::int32_t at = h.pb().state().nextFrame;
    h.pb().run(PlaybackCommand::Speed, 200);
    h.run(1000);
    EXPECT_EQ(h.pb().state().nextFrame, at);
    EXPECT_FALSE(h.pb().state().marks.enabled(MenuItem::N12));
    h.sound.commands.clear();
    h.pb().run(PlaybackCommand::Pause);
    EXPECT_EQ(h.sound.commands, (std::vector<WaveAudioCommand>{WaveAudioCommand::playFrom(static_cast<std::int64_t>(at) * 100)}));
    EXPECT_EQ(h.sound.tempo, 2.0);
    h.run(500);
    EXPECT_EQ(h.pb().state().nextFrame, at + 10);
}

}  // namespace
}  // namespace sr::engine
