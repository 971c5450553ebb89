// The command table: every command has one name of its own, and a name gives back its command, as
// the page's worker relies on when it sends commands by name.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/playback_command.h"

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

}  // namespace
}  // namespace sr::engine
