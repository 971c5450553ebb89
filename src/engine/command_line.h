#pragma once
// The one word a player's command line may carry: "nowav" (no sound) or a play range
// "playfromto(A,B)" (frames A to B - 1 of a single recording, then the end).

#include <cstddef>
#include <cstdint>
#include <string>

namespace sr::engine {

// The command line is kept in a 1024-byte buffer with its terminator: longer text is cut.
inline constexpr std::size_t kCommandLineCapacity = 1023;

std::string commandLineBuffer(std::string text);

// "nowav" switches the sound off only when the line is exactly that word, as stored: " nowav" and
// "NOWAV" do not.
bool soundSwitchedOff(const std::string& commandLine);

// Trimmed of leading and trailing blanks and control characters, ASCII letters in lower case.
std::string normalisedCommandLine(const std::string& commandLine);

struct PlayRange {
    bool active = false;  // playRange
    std::int32_t start = 0;  // rangeStart
    std::int32_t end = 0;    // rangeEnd
};

// The play range of an already normalised line against the section's frame count: at least 15
// characters beginning with "playfromto(", the start text up to the first comma after it, the end
// text from that comma up to the first ")" or the end of the line, both decimal integers, and
// 0 <= start < end < frameCount. Anything else is no range. start and end keep what was parsed
// even when the range is refused.
PlayRange parsePlayRange(const std::string& normalisedLine, std::int32_t frameCount);

// What the player leaves unused of its command line, as one sentence for stderr; empty when the
// line is empty, "nowav" or a play range the recording plays. The format's player ignores such a
// line without a word; we name it, so that a mistyped word does not go unnoticed. `frameCount` is
// the first section's; a play range is for a single recording only.
std::string ignoredCommandLine(const std::string& commandLine, bool multiSection, std::int32_t frameCount);

}  // namespace sr::engine
