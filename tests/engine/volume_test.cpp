// Volume and mute: the values taken and refused, the mute that lets the sound run on, and both kept
// for the sound of every section through restarts, loops and section switches.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/screen_recording.h"
#include "engine_fixture.h"

namespace sr::engine {
namespace {

using platform::WaveAudioCommand;
using test::Harness;
using test::RecordingSpec;

RecordingSpec withSound() {
    RecordingSpec recording;
    recording.period = 100;
    recording.frameCount = 30;
    recording.keyFrames = {10, 20};
    recording.soundMs = 3000;
    return recording;
}

TEST(VolumeTest, VolumesTakenAndRefused) {
    struct Case {
        std::int32_t asked;
        std::int32_t kept;  // the state's volume after asking
    };
    for (const Case c : {Case{50, 50}, Case{0, 0}, Case{100, 100}, Case{-1, 100}, Case{101, 100}, Case{1000, 100}}) {
        SCOPED_TRACE(c.asked);
        Harness h;
        h.start(withSound());
        h.pb().run(PlaybackCommand::Volume, c.asked);
        EXPECT_EQ(h.pb().state().volume, c.kept);
        EXPECT_DOUBLE_EQ(h.sound.volume, c.kept / 100.0);
    }
}

// A mute is not a stop: the device hears of it and of nothing else, the pictures go on, and the
// window is told so that its menu follows.
TEST(VolumeTest, MutingNeitherStopsNorMovesTheSound) {
    Harness h;
    h.start(withSound());
    h.run(500);
    h.sound.commands.clear();
    const std::int32_t at = h.pb().state().nextFrame;
    h.pb().run(PlaybackCommand::Mute, 1);
    EXPECT_TRUE(h.pb().state().muted);
    EXPECT_TRUE(h.sound.muted);
    EXPECT_TRUE(h.sound.playing);
    h.run(500);
    h.pb().run(PlaybackCommand::Mute, 0);
    EXPECT_FALSE(h.pb().state().muted);
    EXPECT_FALSE(h.sound.muted);
    EXPECT_EQ(h.sound.commands, std::vector<WaveAudioCommand>{}) << "no stop, no play from elsewhere";
    EXPECT_EQ(h.pb().state().nextFrame, at + 5);
}

TEST(VolumeTest, RestartsLoopsAndSeeksKeepVolumeAndMute) {
    Harness h;
    RecordingSpec recording = withSound();
    recording.settings.loop = 1;
    h.start(recording);
    h.pb().run(PlaybackCommand::Volume, 30);
    h.pb().run(PlaybackCommand::Mute, 1);
    const auto kept = [&h](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_EQ(h.pb().state().volume, 30);
        EXPECT_TRUE(h.pb().state().muted);
        EXPECT_DOUBLE_EQ(h.sound.volume, 0.3);
        EXPECT_TRUE(h.sound.muted);
    };
    h.pb().run(PlaybackCommand::KeyFrame, 1);
    kept("a seek");
    h.pb().run(PlaybackCommand::ShowFrame, 28);
    h.run(100 * 3);  // frame 29, then the loop to frame 0
    ASSERT_LE(h.pb().state().nextFrame, 2);
    kept("the loop");
    h.pb().run(PlaybackCommand::Restart);
    kept("a restart");
}

// Each section's sound is a file of its own, opened afresh: the volume and mute go with it.
TEST(VolumeTest, ASectionSwitchKeepsVolumeAndMute) {
    Harness h;
    h.start(h.writeFile(test::twoSectionsWithSound()));
    h.pb().run(PlaybackCommand::Volume, 40);
    h.pb().run(PlaybackCommand::Mute, 1);
    h.sound.commands.clear();
    h.pb().run(PlaybackCommand::Section, 1);
    ASSERT_EQ(h.pb().state().section, 1);
    ASSERT_FALSE(h.sound.commands.empty());
    EXPECT_EQ(h.sound.commands.front().kind, WaveAudioCommand::Kind::Close)
        << "the new section's sound is opened afresh";
    EXPECT_DOUBLE_EQ(h.sound.volume, 0.4);
    EXPECT_TRUE(h.sound.muted);
}

// Set before the first section is prepared (the player applies the kept setting so), they reach the
// first section's sound.
TEST(VolumeTest, SetBeforeTheFirstSectionTheyReachItsSound) {
    Harness h;
    h.beforeShow = [](Playback& playback) {
        playback.run(PlaybackCommand::Volume, 25);
        playback.run(PlaybackCommand::Mute, 1);
    };
    h.start(withSound());
    ASSERT_TRUE(h.pb().state().soundOpen);
    EXPECT_DOUBLE_EQ(h.sound.volume, 0.25);
    EXPECT_TRUE(h.sound.muted);
}

}  // namespace
}  // namespace sr::engine
