/*
 * Reduces a raw command line to what the player would act on, and words a message for whatever it
 * would not. Text is cut to the buffer first, then tested for "nowav" as it stands, and only after
 * that normalised and parsed as a play range. That order matters, because normalising first would
 * let " NOWAV" pass for the exact word.
 */
#include "engine/command_line.h"

#include <string_view>

#include "container/section.h"

namespace sr::engine {

namespace {

constexpr std::string_view kRangeWord = "playfromto(";
// The closing bracket is optional but the length is not: "playfromto(1,2" has 14 characters and is
// refused, "playfromto(1,20" has 15 and goes on to be parsed.
constexpr std::size_t kShortestRange = 15;  // "playfromto(" + "a,b)"

// Without the cast, bytes of non-ASCII text would be negative where char is signed, and would be
// trimmed as blanks.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::string commandLineBuffer(std::string text) {
    if (text.size() > kCommandLineCapacity) text.resize(kCommandLineCapacity);
    // Text stops at a zero byte, as it would in the buffer.
    if (auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    return text;
}

bool soundSwitchedOff(const std::string& commandLine) { return commandLine == "nowav"; }

std::string normalisedCommandLine(const std::string& commandLine) {
    std::size_t first = 0, last = commandLine.size();
    while (first < last && isBlank(commandLine[first])) ++first;
    while (last > first && isBlank(commandLine[last - 1])) --last;
    std::string out = commandLine.substr(first, last - first);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

PlayRange parsePlayRange(const std::string& line, std::int32_t frameCount) {
    PlayRange range;
    if (line.size() < kShortestRange || line.compare(0, kRangeWord.size(), kRangeWord) != 0) return range;
    const std::size_t comma = line.find(',', kRangeWord.size());
    if (comma == std::string::npos) return range;
    // For "playfromto(10,20)" the comma is at 13 and the bracket at 16, so the texts are the two
    // characters from 11 and the two from 14.
    const std::string startText = line.substr(kRangeWord.size(), comma - kRangeWord.size());
    const std::size_t close = line.find(')', comma + 1);
    const std::string endText =
        close == std::string::npos ? line.substr(comma + 1) : line.substr(comma + 1, close - comma - 1);
    if (!parseDecimal(startText, range.start) || !parseDecimal(endText, range.end)) return range;
    // The end must lie below the frame count: with 100 frames "playfromto(0,99)" is active and
    // "playfromto(0,100)" is not.
    range.active = range.start >= 0 && range.start < range.end && range.end < frameCount;
    return range;
}

std::string ignoredCommandLine(const std::string& commandLine, bool multiSection, std::int32_t frameCount) {
    const std::string line = commandLineBuffer(commandLine);
    if (line.empty() || soundSwitchedOff(line)) return {};
    const std::string normalised = normalisedCommandLine(line);
    const std::string quoted = "\"" + line + "\"";
    if (normalised.compare(0, kRangeWord.size(), kRangeWord) != 0)
        return quoted + " is ignored: the player knows only nowav (exactly so) and playfromto(A,B)";
    // This comes before parsing because the frame count is the first section's alone and says
    // nothing of a longer presentation.
    if (multiSection) return quoted + " is ignored: a presentation of several sections plays whole";
    const PlayRange range = parsePlayRange(normalised, frameCount);
    if (range.active) return {};
    return quoted + " is ignored: it takes whole numbers 0 <= A < B < " + std::to_string(frameCount) +
           " (frames counted from 0; the recording has " + std::to_string(frameCount) + ")";
}

}  // namespace sr::engine
