// The command table: every command has one name of its own, and a name gives back its command, as
// the page's worker relies on when it sends commands by name.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/playback_command.h"
#include "engine_fixture.h"

namespace sr::engine {
namespace {

TEST(PlaybackCommandTest, EveryCommandsNameRoundTrips) {
    std::set<std::string_view> names;
    for (std::size_t i = 0; i <= static_cast<std::size_t>(PlaybackCommand::Section); ++i) {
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
    for (const char* name : {"", "Pause", "pause ", "N6Click", "toString", "paus"}) {
        EXPECT_FALSE(commandNamed(name).has_value()) << name;
    }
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
        EXPECT_EQ(h.sound.commands.size(), soundCommands);
        EXPECT_EQ(h.view.exits, 1);
    }
}

}  // namespace
}  // namespace sr::engine
