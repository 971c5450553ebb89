#pragma once
// The payload of one section: sound-end word, SectionHeader with its CaptionBlock, the two text
// lists (KeyFrameIndex and ClickList), DisplaySettings and PlayerTrailer.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "container/container.h"

namespace sr {

inline constexpr std::int64_t kDisplaySettingsSize = 180;
inline constexpr std::int64_t kSectionHeaderSize = 160;
inline constexpr std::int64_t kCaptionBlockSize = 80;
inline constexpr std::int32_t kMaxFrameSide = 16384;

struct DisplaySettings {
    std::uint32_t windowColour = 0;  // red in the lowest byte
    std::uint32_t maximized = 0;
    std::uint32_t positionGiven = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint32_t bordered = 0;
    std::uint32_t loop = 0;
    std::uint32_t autoScale = 0;
    std::uint32_t exitAtEnd = 0;
    std::uint32_t showTime = 0;
    std::uint32_t fullScreen = 0;
    std::uint32_t menuAllowed = 0;
    std::uint32_t controlWindowAllowed = 0;
    std::uint32_t controlWindowAtStart = 0;
    std::array<std::uint8_t, 24> titleRaw{};  // zero-terminated GBK
    std::int32_t blockCodec = 0;
    std::int32_t soundCodec = 0;
    std::uint32_t progressWindow = 0;
    std::uint32_t clickLookup = 0;
    std::uint32_t clickMarks = 0;
    std::array<std::uint8_t, 80> reserved{};

    std::string title() const;  // UTF-8

    static DisplaySettings parse(std::span<const std::uint8_t, 180> bytes);
};

// The caption after unscrambling, ready to draw.
struct Caption {
    std::vector<std::uint8_t> rawText;  // GBK bytes up to the terminator; empty: no caption
    std::string text;                   // UTF-8
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t fontSize = 0;  // points
    std::vector<std::uint8_t> rawFontName;
    std::string fontName;       // UTF-8, e.g. "宋体"
    std::uint32_t colour = 0;   // red in the lowest byte
    bool bold = false;          // each style is set only by the byte value 1
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
};

struct SectionHeader {
    std::int32_t frameWidth = 0;
    std::int32_t frameHeight = 0;
    std::int32_t frameCount = 0;
    std::int32_t framePeriod = 0;  // milliseconds
    std::uint32_t cursorFlag = 0;  // 1: every frame record carries the cursor part
    Caption caption;

    bool hasCursor() const { return cursorFlag == 1; }
};

struct KeyFrame {
    std::int32_t frame = 0;
    std::int32_t offset = 0;  // counted from the SectionHeader's first byte
};

// The index of the key frame at or before `frame`: the last one whose frame number is not after it,
// in a list with ascending frame numbers (as a usable key frame index has). -1 when the list is
// empty or its first key frame comes after `frame`.
std::int32_t keyFrameAtOrBefore(std::span<const KeyFrame> keyFrames, std::int32_t frame);

struct ClickEntry {
    std::string frameLine;  // compared as text with the decimal frame number
    std::string xLine;
    std::string yLine;
    std::string kindLine;   // "2": yellow mark, "3": two red marks, else one red mark
};

struct SectionPayload {
    SectionRange range;
    PlayerTrailer trailer;
    DisplaySettings settings;
    std::vector<std::string> keyFrameLines;  // KeyFrameIndex text, split into lines
    std::vector<std::string> clickLines;     // ClickList text, split into lines
    std::int32_t soundEndWord = 0;           // S: 0 when the section has no sound
    std::int64_t headerPos = 0;              // P: file offset of the SectionHeader
    std::int64_t listsStart = 0;             // file offset of the ClickList text: the frame data ends here at the latest
    SectionHeader header;

    bool hasSound() const { return soundEndWord != 0; }
    std::int64_t soundPos() const { return range.start + 4; }          // first byte of the sound block
    std::int64_t framesPos() const { return headerPos + kSectionHeaderSize; }  // frame 0's record

    // KeyFrameIndex as pairs (number of pairs = lines / 2); fails on a line that is not a decimal number.
    Result<std::vector<KeyFrame>> keyFrames() const;
    // ClickList as entries of 8 lines (number = lines / 8).
    std::vector<ClickEntry> clickEntries() const;
};

// Reads a section's payload as the player does at section preparation: trailer and settings from
// the end, the two lists, the sound-end word and the SectionHeader. Every length and offset is
// checked against the section's range; the frame size must be 1..16384 on each side, the frame
// count and period positive.
Result<SectionPayload> readSection(const ByteSource& file, SectionRange range);

// What readSection reads and checks except the two list texts, which stay empty: the trailer, the
// settings, the list lengths, the sound-end word and the SectionHeader. A fixed handful of bytes
// whatever the lists' size, for a reader that needs neither key frames nor clicks.
Result<SectionPayload> readSectionLayout(const ByteSource& file, SectionRange range);

// Whether `file` holds a recording at all, told from its last bytes and one header: the trailer
// (with a multi-section file's section table) and the section ranges as readContainer checks them,
// then section 1's layout as readSection checks it (settings and list lengths, sound-end word,
// SectionHeader position, frame size, count and period). Reads no list text, sound or frame, so it
// answers at once whatever the file's size. Any magic in a single recording's trailer is accepted.
// The error is the technical reason; callers lead with notAPlayerFileText.
Result<ContainerInfo> recognisePlayerFile(const ByteSource& file);

// "PATH is not a player file: no recording is appended to it".
std::string notAPlayerFileText(const std::string& path);

// Splits a list text at CR, LF or CR LF; the text ends at its first zero byte. A final line break
// does not make an empty last line.
std::vector<std::string> splitLines(std::span<const std::uint8_t> text);

// Undoes (and, being its own inverse, applies) the caption scrambling over the 40 caption bytes.
void unscramblecaption(std::span<std::uint8_t, 40> text);

// Parses a decimal integer line as the player does (optional sign, digits, 32-bit range).
bool parseDecimal(const std::string& line, std::int32_t& out);

}  // namespace sr
