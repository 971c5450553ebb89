#pragma once
// The keys both players answer beyond the format's own (Escape, the menu's items): the ones
// media players agree on. Keys are named as a browser names them (KeyboardEvent.key: " ", "k",
// "ArrowLeft", "PageUp", "?"); the desktop names its Qt keys the same way, so that one table
// holds for both.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "engine/playback_command.h"
#include "engine/playback_state.h"

namespace sr::engine {

enum class KeyAction : std::uint8_t {
    PlayPause,
    Seek,           // amount: milliseconds, back when negative; to the frame at that time
    StepFrame,      // amount: +1 or -1 frame; pauses
    Speed,          // amount: steps of the speed list, +1 faster, -1 slower
    Mute,           // mute / unmute
    Volume,         // amount: percent points
    FullScreen,
    JumpToPercent,  // amount: 0, 10, ... 90 percent of the section
    Start,          // the first frame
    End,            // the last frame
    Section,        // amount: +1 next, -1 previous
    ShowKeys,       // the list of keys
};

// The action's name where a front end names it ("seek", "playPause", ...): the page's worker answers.
std::string_view keyActionName(KeyAction action);

// Every name keyCommand() takes, each letter in both cases: what a page lets no one else act on
// while the player has the focus.
std::span<const std::string_view> playerKeyNames();

struct KeyCommand {
    KeyAction action;
    std::int32_t amount = 0;
    bool operator==(const KeyCommand&) const = default;
};

// The command of a key, or none: keys not in the table are left to the format's own handling.
// Letters are taken in either case. The front ends pass no key held with Ctrl, Alt or Meta: those
// belong to the window, the browser and the embedding page.
std::optional<KeyCommand> keyCommand(std::string_view key);

// The list `?` shows: the keys as people read them and what they do (Chinese; each front end
// translates the second text as it does its other texts, in the context "Keys").
struct KeyHelpRow {
    std::string_view keys;
    std::string_view what;
};
std::span<const KeyHelpRow> keyHelp();

// Where a seek by `deltaMs` from frame `current` lands: the frame shown at that time, kept inside
// the section's `frameCount` frames of `periodMs` each.
std::int32_t frameAfterSeek(std::int32_t current, std::int32_t frameCount, std::int32_t periodMs,
                            std::int64_t deltaMs);
// The frame `percent` percent into a section of `frameCount` frames.
std::int32_t frameAtPercent(std::int32_t frameCount, std::int32_t percent);

// Does `key` with the playback's own commands, given to `run` (a PlaybackSession's or the page
// core's): seeks and frame steps land as frameAfterSeek and frameAtPercent say, on the section
// playing, playing or paused as before except a frame step, which pauses as the control window's
// do. False, running nothing, for what each front end does itself: speed, volume, mute, full
// screen and the list of keys.
bool runPlayerKey(const KeyCommand& key, const PlaybackState& state,
                  const std::function<void(PlaybackCommand, std::int32_t)>& run);

}  // namespace sr::engine
