// The command table: every command has one name of its own, and a name gives back its command, as
// the page's worker relies on when it sends commands by name.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/playback_command.h"
#include "engine_fixture.h"

namespace sr::engine {
namespace {

// Checks the table that ties PlaybackCommand values to names, in both directions, and then what
// commands do to a running Playback. The first tests need only the table and its two lookups; the
// later ones start a recording in the harness, send commands through run and read the outcome from
// the playback state. The last one sends every command in the table after Exit and expects nothing
// to change.
TEST(PlaybackCommandTest, EveryCommandsNameRoundTrips) {
    std::set<std::string_view> names;
    // Relies on the values running from 0 without gaps and on Mute being the last. A command added
    // behind Mute and entered in the table would be missed here, and the size comparison below
    // would fail.
    for (std::size_t i = 0; i <= static_cast<std::size_t>(PlaybackCommand::Mute); ++i) {
        const auto command = static_cast<PlaybackCommand>(i);
        const std::string_view name = commandName(command);
        SCOPED_TRACE(std::string(name));
        ASSERT_FALSE(name.empty()) << "command " << i << " has no name";
        EXPECT_TRUE(names.insert(name).second) << "two commands are named " << name;
        EXPECT_EQ(commandNamed(name), command);
    }
    EXPECT_EQ(playbackCommandNames().size(), names.size());
    for (const PlaybackCommandName& entry : playbackCommandNames()) EXPECT_EQ(commandName(entry.command), entry.name);
}

TEST(PlaybackCommandTest, NamesOutsideTheTableAreNoCommand) {
    // The lookup is exact: a capital letter, a trailing blank or a missing last letter must not
    // find "pause".
    for (const char* name : {"", "Pause", "pause ", "N6Click", "toString", "paus"}) {
        EXPECT_FALSE(commandNamed(name).has_value()) << name;
    }
}

// The page sends commands by name: each name it uses must reach the command it means, which the
// round trip above cannot show (two names swapped still round-trip).
TEST(PlaybackCommandTest, TheNamesThePageSendsDoWhatTheySay) {
    auto named = [](std::string_view name) {
        const auto command = commandNamed(name);
        EXPECT_TRUE(command.has_value()) << name;
        // An unknown name is reported above and then stands for Exit, because the lambda has to
        // return some command.
        return command.value_or(PlaybackCommand::Exit);
    };
    test::Harness h;
    test::RecordingSpec recording;
    recording.frameCount = 30;
    recording.keyFrames = {10, 20};
    h.start(recording);
    h.pb().run(named("pause"));
    ASSERT_TRUE(h.pb().state().marks.checked(MenuItem::N6));

    h.pb().run(named("showFrame"), 15);  // shows frame 15: the next one is 16
    EXPECT_EQ(h.pb().state().nextFrame, 16);
    h.pb().run(named("nextFrame"));      // one frame on
    EXPECT_EQ(h.pb().state().nextFrame, 17);
    h.pb().run(named("showFrame"), 3);
    EXPECT_EQ(h.pb().state().nextFrame, 4);
    h.pb().run(named("keyFrame"), 2);    // the second key frame, frame 20
    EXPECT_EQ(h.pb().state().keyFrameBar.current, 2);
    h.pb().run(named("restart"));
    EXPECT_LE(h.pb().state().nextFrame, 1);
    // Fast is refused while paused, so playback has to resume before the next command.
    h.pb().run(named("pause"));
    EXPECT_FALSE(h.pb().state().marks.checked(MenuItem::N6));
    h.pb().run(named("fast"));
    EXPECT_TRUE(h.pb().state().marks.checked(MenuItem::N12));
    // The starting mark depends on the recording's settings, so only a change is asked for.
    const bool looping = h.pb().state().marks.checked(MenuItem::N3);
    h.pb().run(named("loop"));
    EXPECT_NE(h.pb().state().marks.checked(MenuItem::N3), looping);
    h.pb().run(named("volume"), 35);
    EXPECT_EQ(h.pb().state().volume, 35);
    // Unlike pause and loop, mute is set from its argument and not toggled.
    h.pb().run(named("mute"), 1);
    EXPECT_TRUE(h.pb().state().muted);
    h.pb().run(named("mute"), 0);
    EXPECT_FALSE(h.pb().state().muted);
}

TEST(PlaybackCommandTest, NoCommandActsAfterTheTeardown) {
    for (const PlaybackCommandName& entry : playbackCommandNames()) {
        SCOPED_TRACE(std::string(entry.name));
        test::Harness h;
        test::RecordingSpec recording;
        recording.soundMs = 2000;
        h.start(recording);
        h.run(350);
        h.pb().run(PlaybackCommand::Exit);
        ASSERT_TRUE(h.pb().state().closed());
        // A copy, while after refers to the live state; with two references the state would be
        // compared with itself.
        const PlaybackState before = h.pb().state();
        const int repaints = h.view.repaints;
        const std::size_t soundCommands = h.sound.commands.size();
        h.pb().run(entry.command, 1);
        const PlaybackState& after = h.pb().state();
        EXPECT_EQ(after.marks.checked(MenuItem::N6), before.marks.checked(MenuItem::N6));
        EXPECT_EQ(after.marks.checked(MenuItem::N12), before.marks.checked(MenuItem::N12));
        EXPECT_EQ(after.marks.checked(MenuItem::N1), before.marks.checked(MenuItem::N1));
        EXPECT_EQ(after.marks.checked(MenuItem::N11), before.marks.checked(MenuItem::N11));
        EXPECT_EQ(after.nextFrame, before.nextFrame);
        EXPECT_EQ(h.pb().clock().playing.load(), 0);
        EXPECT_EQ(h.view.repaints, repaints);
        // Exit has sent its own commands to the device by now, so the count is compared and not
        // expected to be zero.
        EXPECT_EQ(h.sound.commands.size(), soundCommands);
        EXPECT_EQ(h.view.exits, 1);
    }
}

}  // namespace
}  // namespace sr::engine
