/*
 * Reads one section of a recording, working inwards from both ends. readLayout takes the trailer,
 * settings and list lengths backwards from the end, then the sound-end word and header from the
 * start, and checks each position before reading on from it. readSection adds the two list texts
 * to that layout, while readSectionLayout and recognisePlayerFile stop short of them. The lists
 * are kept as lines of text; SectionPayload turns them into key frames or click entries when
 * asked.
 */
#include "container/section.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "container/format_keys.h"
#include "container/text_encoding.h"

namespace sr {

namespace {

// Positions counted back from the section's end.
constexpr std::int64_t kSettingsFromEnd = kPlayerTrailerSize + kDisplaySettingsSize;  // 224
// The length word of the key frame text, 4 bytes, stands directly before the settings: 224 + 4 =
// 228.
constexpr std::int64_t kKeyFrameLengthFromEnd = kSettingsFromEnd + 4;                   // 228
constexpr std::int64_t kSoundEndWordSize = 4;

// The 80-byte caption block is 40 bytes of text, three 4-byte numbers, 20 bytes of font name (from
// 52), a 4-byte colour (from 72) and four style bytes (from 76).
constexpr std::size_t kCaptionTextSize = 40;
constexpr std::size_t kFontNameSize = 20;

std::string rangeText(std::int64_t a, std::int64_t b) { return std::to_string(a) + ".." + std::to_string(b); }

std::vector<std::uint8_t> toVector(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

// Unscrambles a copy, so the caller's bytes stay as they were read. The font name is stored
// unscrambled and is used directly.
Caption parseCaption(const std::uint8_t* block) {
    Caption c;
    std::array<std::uint8_t, kCaptionTextSize> text{};
    std::copy_n(block, text.size(), text.begin());
    unscramblecaption(text);
    // The cut at the first zero has to follow the unscrambling: before it, a zero byte can be part
    // of the text and the real terminator need not look like zero.
    c.rawText = toVector(untilZero(text));
    c.text = gbkToUtf8(c.rawText);
    c.x = loadI32(block + 40);
    c.y = loadI32(block + 44);
    c.fontSize = loadI32(block + 48);
    c.rawFontName = toVector(untilZero(std::span<const std::uint8_t>(block + 52, kFontNameSize)));
    c.fontName = gbkToUtf8(c.rawFontName);
    c.colour = loadU32(block + 72);
    c.bold = block[76] == 1;
    c.italic = block[77] == 1;
    c.underline = block[78] == 1;
    c.strikeOut = block[79] == 1;
    return c;
}

// Takes the numbers from the first 40 bytes and the caption from the last 80. The checks run
// before the caption is parsed, so a header with an impossible size, count or period fails without
// any text conversion.
Result<SectionHeader> parseHeader(std::span<const std::uint8_t, kSectionHeaderSize> raw) {
    SectionHeader h;
    h.frameWidth = loadI32(raw.data() + 4);
    h.frameHeight = loadI32(raw.data() + 8);
    h.frameCount = loadI32(raw.data() + 12);
    h.framePeriod = loadI32(raw.data() + 20);
    h.cursorFlag = loadU32(raw.data() + 36);
    const std::string size = std::to_string(h.frameWidth) + " x " + std::to_string(h.frameHeight);
    if (h.frameWidth < 1 || h.frameHeight < 1) return makeError("SectionHeader: frame size " + size + " is not positive");
    if (h.frameWidth > kMaxFrameSide || h.frameHeight > kMaxFrameSide)
        return makeError("SectionHeader: frame size " + size + " exceeds " + std::to_string(kMaxFrameSide) + " x " +
                         std::to_string(kMaxFrameSide));
    if (h.frameCount <= 0)
        return makeError("SectionHeader: frame count " + std::to_string(h.frameCount) + " is not positive");
    if (h.framePeriod <= 0)
        return makeError("SectionHeader: frame period " + std::to_string(h.framePeriod) + " ms is not positive");
    h.caption = parseCaption(raw.data() + kSectionHeaderSize - kCaptionBlockSize);
    return h;
}

}  // namespace

std::string DisplaySettings::title() const { return gbkToUtf8(titleRaw); }

// Copies the fields at their fixed offsets without judging them: flags stay whole 32-bit words,
// and unknown codec numbers pass through. The fields fill the block exactly, the last 80 bytes
// from offset 100 ending at 180.
DisplaySettings DisplaySettings::parse(std::span<const std::uint8_t, 180> bytes) {
    const std::uint8_t* p = bytes.data();
    DisplaySettings s;
    s.windowColour = loadU32(p + 0);
    s.maximized = loadU32(p + 4);
    s.positionGiven = loadU32(p + 8);
    s.left = loadI32(p + 12);
    s.top = loadI32(p + 16);
    s.bordered = loadU32(p + 20);
    s.loop = loadU32(p + 24);
    s.autoScale = loadU32(p + 28);
    s.exitAtEnd = loadU32(p + 32);
    s.showTime = loadU32(p + 36);
    s.fullScreen = loadU32(p + 40);
    s.menuAllowed = loadU32(p + 44);
    s.controlWindowAllowed = loadU32(p + 48);
    s.controlWindowAtStart = loadU32(p + 52);
    std::copy_n(p + 56, s.titleRaw.size(), s.titleRaw.begin());
    s.blockCodec = loadI32(p + 80);
    s.soundCodec = loadI32(p + 84);
    s.progressWindow = loadU32(p + 88);
    s.clickLookup = loadU32(p + 92);
    s.clickMarks = loadU32(p + 96);
    std::copy_n(p + 100, s.reserved.size(), s.reserved.begin());
    return s;
}

// Each byte is XORed with a key that falls by a fixed step per position. With a start of 5 and a
// step of 7, say, the second byte's key is 5 - 7, which wraps to 254.
void unscramblecaption(std::span<std::uint8_t, 40> text) {
    const FormatKeys& keys = FormatKeys::current();
    for (std::size_t i = 0; i < text.size(); ++i) {
        // k(i) = (k0 - step * i) mod 256; unsigned arithmetic wraps exactly so.
        auto k = static_cast<std::uint8_t>(keys.captionKey0 - keys.captionStep * static_cast<unsigned>(i));
        text[i] ^= k;
    }
}

// Empty lines inside the text are kept, because callers group lines by position (2 per key frame,
// 8 per click) and a dropped one would shift all that follow. "a", CR LF, CR LF, "b" gives "a", ""
// and "b".
std::vector<std::string> splitLines(std::span<const std::uint8_t> text) {
    text = untilZero(text);
    std::vector<std::string> lines;
    const char* p = reinterpret_cast<const char*>(text.data());
    const std::size_t n = text.size();
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != '\r' && p[i] != '\n') continue;
        lines.emplace_back(p + lineStart, i - lineStart);
        // Steps over the LF of a CR LF pair, which would otherwise count as a second break and add
        // an empty line.
        if (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n') ++i;
        lineStart = i + 1;
    }
    if (lineStart < n) lines.emplace_back(p + lineStart, n - lineStart);
    return lines;
}

// Accepts no spaces, and neither an empty line nor a lone sign. `out` is written only on success.
bool parseDecimal(const std::string& line, std::int32_t& out) {
    std::size_t i = 0;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
    if (i == line.size()) return false;
    std::int64_t value = 0;
    // The negative limit is one larger, so "-2147483648" is accepted and "2147483648" is not. It
    // is negated in 64 bits because the result does not fit in 32.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    for (; i < line.size(); ++i) {
        if (line[i] < '0' || line[i] > '9') return false;
        value = value * 10 + (line[i] - '0');
        // Checked after every digit, so a line of any length is refused long before the 64-bit
        // value could overflow.
        if (value > limit) return false;
    }
    out = static_cast<std::int32_t>(negative ? -value : value);
    return true;
}

// Finds the first key frame after `frame` and steps back one. With key frames 0, 50 and 100, frame
// 50 gives 2 - 1 = 1 and frame 49 gives 0; an empty list gives 0 - 1 = -1.
std::int32_t keyFrameAtOrBefore(std::span<const KeyFrame> keyFrames, std::int32_t frame) {
    const auto after = std::upper_bound(keyFrames.begin(), keyFrames.end(), frame,
                                        [](std::int32_t f, const KeyFrame& k) { return f < k.frame; });
    return static_cast<std::int32_t>(after - keyFrames.begin()) - 1;
}

// Lines alternate between frame number and offset; an odd last line is ignored, so five lines give
// two pairs. Only the number format is checked here: order and range are left to usableKeyFrames.
Result<std::vector<KeyFrame>> SectionPayload::keyFrames() const {
    std::vector<KeyFrame> pairs;
    const std::size_t count = keyFrameLines.size() / 2;
    pairs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        KeyFrame k;
        for (std::size_t j = 0; j < 2; ++j) {
            const std::string& line = keyFrameLines[2 * i + j];
            if (!parseDecimal(line, j == 0 ? k.frame : k.offset))
                return makeError("KeyFrameIndex line " + std::to_string(2 * i + j + 1) + ": " + quotedFileText(line) +
                                 " is not a decimal number");
        }
        pairs.push_back(k);
    }
    return pairs;
}

// Keeps the first four lines of each group of eight, as text, and passes over the other four. An
// incomplete last group is dropped: 19 lines give two entries.
std::vector<ClickEntry> SectionPayload::clickEntries() const {
    std::vector<ClickEntry> entries;
    const std::size_t count = clickLines.size() / 8;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string* l = clickLines.data() + 8 * i;
        entries.push_back(ClickEntry{l[0], l[1], l[2], l[3]});
    }
    return entries;
}

namespace {

// A section's layout as read from its end and its start: the payload without the list texts, and
// where those texts lie.
struct SectionLayout {
    SectionPayload payload;
    // File offset of the key frame text. The click text needs no field of its own, since it starts
    // at payload.listsStart.
    std::int64_t keyStart = 0;
    std::int32_t keyLength = 0;
    std::int32_t clickLength = 0;
};

// Everything readSection reads and checks except the list texts themselves: the trailer and the
// settings, the two list length words, the sound-end word and the SectionHeader.
Result<SectionLayout> readLayout(const ByteSource& file, SectionRange range) {
    const std::int64_t start = range.start, end = range.end;
    if (start < 0 || end > file.size() || start > end)
        return makeError("section range " + rangeText(start, end) + " does not lie inside the file (size " +
                         std::to_string(file.size()) + ")");
    // 232 bytes is the least that holds the sound-end word, one length word, the settings and the
    // trailer, so the fixed reads below stay inside the section.
    if (end - start < kKeyFrameLengthFromEnd + 4)
        return makeError("section range " + rangeText(start, end) + " is too small for its trailer, settings and list lengths");

    SectionLayout layout;
    SectionPayload& s = layout.payload;
    s.range = range;
    {
        std::array<std::uint8_t, kPlayerTrailerSize> raw{};
        SR_TRY(file.readAt(end - kPlayerTrailerSize, raw));
        s.trailer = PlayerTrailer::parse(raw);
    }
    {
        std::array<std::uint8_t, kDisplaySettingsSize> raw{};
        SR_TRY(file.readAt(end - kSettingsFromEnd, raw));
        s.settings = DisplaySettings::parse(raw);
    }

    // The lists are found from the end: each length word stands right after its text, and nothing
    // of them may reach back over the sound-end word at the section's start.
    const std::int64_t firstFree = start + kSoundEndWordSize;
    const std::int32_t keyLength = SR_TRY(file.readI32(end - kKeyFrameLengthFromEnd));
    // The extra 4 bytes are the click list's length word, which stands just before the key frame
    // text. In a section of exactly 232 bytes this is -4, so even a length of 0 is refused; the
    // message then shows 0.
    const std::int64_t keyRoom = end - kKeyFrameLengthFromEnd - 4 - firstFree;  // room left for the text and L2
    if (keyLength < 0) return makeError("KeyFrameIndex length " + std::to_string(keyLength) + " is negative");
    if (keyLength > keyRoom)
        return makeError("KeyFrameIndex length " + std::to_string(keyLength) + " runs past the section start (at most " +
                         std::to_string(std::max<std::int64_t>(keyRoom, 0)) + " bytes fit in " + rangeText(start, end) + ")");
    const std::int64_t keyStart = end - kKeyFrameLengthFromEnd - keyLength;

    // The room check above guarantees that keyStart - 4 is not before firstFree, so this word
    // cannot overlap the sound-end word.
    const std::int32_t clickLength = SR_TRY(file.readI32(keyStart - 4));
    const std::int64_t clickRoom = keyStart - 4 - firstFree;
    if (clickLength < 0) return makeError("ClickList length " + std::to_string(clickLength) + " is negative");
    if (clickLength > clickRoom)
        return makeError("ClickList length " + std::to_string(clickLength) + " runs past the section start (at most " +
                         std::to_string(clickRoom) + " bytes fit in " + rangeText(start, end) + ")");
    // For a section 0..1000 with list lengths 20 and 48: the key length is at 772, its text at
    // 752, the click length at 748 and its text at 700, which becomes listsStart.
    s.listsStart = keyStart - 4 - clickLength;
    layout.keyStart = keyStart;
    layout.keyLength = keyLength;
    layout.clickLength = clickLength;

    // The sound-end word is a recording offset; without sound the header follows it directly.
    s.soundEndWord = SR_TRY(file.readI32(start));
    s.headerPos = s.soundEndWord != 0 ? recordingToFileOffset(start, s.soundEndWord, s.trailer.dataOffset) : firstFree;
    // All 160 header bytes must lie between the sound-end word and the lists; with listsStart 700
    // and start 0, the header may begin at 4 to 540. This also keeps framesPos() from passing
    // listsStart.
    if (s.headerPos < firstFree || s.headerPos > s.listsStart - kSectionHeaderSize)
        return makeError("SectionHeader at " + std::to_string(s.headerPos) + " (sound-end word " +
                         std::to_string(s.soundEndWord) + ", data offset " + std::to_string(s.trailer.dataOffset) +
                         ") does not lie inside the picture part " + rangeText(firstFree, s.listsStart));

    std::array<std::uint8_t, kSectionHeaderSize> raw{};
    SR_TRY(file.readAt(s.headerPos, raw));
    s.header = SR_TRY(parseHeader(raw));
    return layout;
}

}  // namespace

// The list texts are read only after readLayout has held their lengths against the section, so a
// wild length word fails before it can size a read.
Result<SectionPayload> readSection(const ByteSource& file, SectionRange range) {
    SectionLayout layout = SR_TRY(readLayout(file, range));
    SectionPayload& s = layout.payload;
    Bytes keyText = SR_TRY(file.readBytes(layout.keyStart, layout.keyLength));
    s.keyFrameLines = splitLines(keyText);
    Bytes clickText = SR_TRY(file.readBytes(s.listsStart, layout.clickLength));
    s.clickLines = splitLines(clickText);
    // `s` is a reference into `layout`, so without the explicit move the return would copy the
    // whole payload.
    return std::move(s);
}

Result<SectionPayload> readSectionLayout(const ByteSource& file, SectionRange range) {
    SectionLayout layout = SR_TRY(readLayout(file, range));
    return std::move(layout.payload);
}

// Only section 1's layout is tried, and it is discarded once it has parsed; a fault in a later
// section's layout shows up when that section is read.
Result<ContainerInfo> recognisePlayerFile(const ByteSource& file) {
    ContainerInfo container = SR_TRY(readContainer(file));
    // readContainer leaves no file without a section; section 1 is the one every reader starts with.
    const SectionEntry& first = container.sections.front();
    auto layout = readLayout(file, first.range);
    // Passes the error's kind on, so a failed read can still be told from bytes that do not fit
    // the format.
    if (!layout) return makeError("section 1: " + layout.error().message, layout.error().kind);
    return container;
}

std::string notAPlayerFileText(const std::string& path) {
    return path + " is not a player file: no recording is appended to it";
}

}  // namespace sr
