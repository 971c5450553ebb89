#pragma once
// Playing at a speed: which picture and which sound go together when a recording plays s times as
// fast, for every front end.
//
// The recording keeps its own time: frame n belongs with the sound at n × P milliseconds of the
// recording (P the section's frame period), at every speed. At speed s the frame clock steps every
// P / s milliseconds of wall time and the glide's sub-ticks come s times as often over the same
// number of steps, while the wave-audio device is told tempo s and plays the recording's
// milliseconds s times as fast with the pitch kept. The play commands keep sending recording
// milliseconds (P × the frame at which playback goes on), so a seek, a section start, a restart
// or a loop at speed lines up as it does at 1x.
//
// The timers count whole milliseconds, and P / s seldom is one (P = 100 at 1.5x: 66.67 ms). A
// frame timer that ticked every 66 ms would run the pictures 1 % ahead of the sound, 6 s after ten
// minutes. Where P / s is whole, the frame timer ticks at it; otherwise it ticks every 10 ms or a
// little less, and a tick steps only when a whole frame has come due by then: a frame is shown at
// most 10 ms of wall time late (40 ms of the recording at 4x), and the lateness never adds up.
//
// Speeds are hundredths (150 is 1.5x): the commands carry them as whole numbers.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace sr::engine {

inline constexpr std::int32_t kNormalSpeed = 100;
// What the command line and the commands take; the menus offer playSpeeds().
inline constexpr std::int32_t kMinSpeed = 25;
inline constexpr std::int32_t kMaxSpeed = 400;

// The speeds the menus offer, slowest first: 0.5x to 2x and 3x.
std::span<const std::int32_t> playSpeeds();

bool validSpeed(std::int32_t speed);
// The speed `steps` places along playSpeeds() from `speed` (the slower and faster keys), held at
// the list's ends; a speed between two of the list's first goes to the nearer of them that way.
std::int32_t neighbourSpeed(std::int32_t speed, std::int32_t steps);
// "1.5" -> 150. Refuses text that is not a plain decimal number and speeds outside 0.25 to 4, with
// a message that says which.
Result<std::int32_t> parseSpeed(std::string_view text);
// "1.5x", "0.75x", "2x".
std::string speedText(std::int32_t speed);
// The wave-audio device's tempo for a speed.
inline double speedTempo(std::int32_t speed) { return speed / 100.0; }

// Longest frame tick when P / s is not whole milliseconds.
inline constexpr std::int64_t kFineFrameTickMs = 10;
// The frame timer's period at a speed: P / s where that is whole (P itself at 1x), else a period of
// at most kFineFrameTickMs that divides P / s into equal parts (rounded down); at least 1 ms.
std::uint32_t frameTickPeriod(std::int32_t framePeriod, std::int32_t speed);
// The sub-tick timer's period: P / s shared among the frame's sub-ticks (the glide makes the same
// steps as at 1x, s times as fast); at least 1 ms.
std::uint32_t subTickPeriod(std::int32_t framePeriod, std::int32_t speed, std::int32_t subTicksPerFrame);
// Whether the frame timer's tick number `tick` (from 1, counted since the timer was set) is one at
// which a frame comes due: true for every tick at 1x.
bool frameDueAtTick(std::int64_t tick, std::int32_t framePeriod, std::int32_t speed);

}  // namespace sr::engine
