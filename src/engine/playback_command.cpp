/*
 * Translates between playback commands and their text names, in both directions, from one constant
 * table. Going from command to name indexes the table by the enum's value, while going from name
 * to command searches it, so only the first depends on the order of the entries. That order is
 * checked at compile time.
 */
#include "engine/playback_command.h"

#include <array>

namespace sr::engine {

namespace {

constexpr std::array<PlaybackCommandName, 21> kNames{{
    {PlaybackCommand::FullScreen, "fullScreen"},
    {PlaybackCommand::AutoScale, "autoScale"},
    {PlaybackCommand::Loop, "loop"},
    {PlaybackCommand::Restart, "restart"},
    {PlaybackCommand::Pause, "pause"},
    {PlaybackCommand::ExitAtEnd, "exitAtEnd"},
    {PlaybackCommand::Exit, "exit"},
    {PlaybackCommand::ShowTime, "showTime"},
    {PlaybackCommand::ControlWindow, "controlWindow"},
    {PlaybackCommand::Fast, "fast"},
    {PlaybackCommand::ControlWindowClosed, "controlWindowClosed"},
    {PlaybackCommand::Resize, "resize"},
    {PlaybackCommand::Close, "close"},
    {PlaybackCommand::KeyDown, "keyDown"},
    {PlaybackCommand::ShowFrame, "showFrame"},
    {PlaybackCommand::NextFrame, "nextFrame"},
    {PlaybackCommand::KeyFrame, "keyFrame"},
    {PlaybackCommand::Section, "section"},
    {PlaybackCommand::Speed, "speed"},
    {PlaybackCommand::Volume, "volume"},
    {PlaybackCommand::Mute, "mute"},
}};

// The table is indexed by the enum: an entry out of place would give a command another's name.
constexpr bool inEnumOrder() {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (static_cast<std::size_t>(kNames[i].command) != i) return false;
    return true;
}
// A row left out while the size stays 21 fails here too: the last entry is then zero-filled and
// holds command 0 at index 20.
static_assert(inEnumOrder());
static_assert(static_cast<std::size_t>(PlaybackCommand::Mute) + 1 == kNames.size(), "a command has no name");

}  // namespace

std::span<const PlaybackCommandName> playbackCommandNames() { return kNames; }

std::string_view commandName(PlaybackCommand command) {
    const auto i = static_cast<std::size_t>(command);
    // A value beyond the table, possible through a cast from a number, gives an empty name instead
    // of a read past the end.
    return i < kNames.size() ? kNames[i].name : std::string_view{};
}

std::optional<PlaybackCommand> commandNamed(std::string_view name) {
    // The match is exact, including case: "pause" is found, "Pause" is not.
    for (const PlaybackCommandName& entry : kNames)
        if (entry.name == name) return entry.command;
    return std::nullopt;
}

}  // namespace sr::engine
