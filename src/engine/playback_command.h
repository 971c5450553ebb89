#pragma once
// What a front end can ask of the playback object: one command, with an argument for the few that
// take one, run by Playback::run. The Qt windows' handlers (N6Click, the control window's buttons,
// the key-frame bar), the page and the tests all come through here; the names below are the ones
// the page sends (sr_play_commands gives it this table).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace sr::engine {

enum class PlaybackCommand : std::uint8_t {
    FullScreen,           // N1: full screen / window
    AutoScale,            // N2
    Loop,                 // N3
    Restart,              // N4
    Pause,                // N6: pause / resume (also a click on the picture)
    ExitAtEnd,            // N7
    Exit,                 // N8
    ShowTime,             // N10
    ControlWindow,        // N11: show or close the control window
    Fast,                 // N12
    ControlWindowClosed,  // the control window's close box: N11 loses its check mark
    Resize,               // the room for the picture changed (the window's FormResize)
    Close,                // the window is closing: the teardown (FormClose)
    KeyDown,              // a key went down; argument: its virtual-key code
    ShowFrame,            // argument: frame t (0 <= t < frame count), shown with one frame step
    NextFrame,            // one frame step now, while frames remain
    KeyFrame,             // argument: key frame k, played on from (the key-frame bar)
    Section,              // argument: section i (from 0), played from its start
    Speed,                // argument: hundredths of the recorded speed (150: 1.5x), 25 to 400
    Volume,               // argument: percent of the recorded loudness, 0 to 100
    Mute,                 // argument: 1 mutes, 0 unmutes
};

struct PlaybackCommandName {
    PlaybackCommand command;
    std::string_view name;
};

// Every command with its name, in the enum's order.
std::span<const PlaybackCommandName> playbackCommandNames();

std::string_view commandName(PlaybackCommand command);
// The command of that name; none for a name not in the table.
std::optional<PlaybackCommand> commandNamed(std::string_view name);

}  // namespace sr::engine
