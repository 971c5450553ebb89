#pragma once
// Writes player files: a program image with one recording, or several recordings as the sections
// of a multi-section file, behind it. Used by tests, benchmarks, fuzz seeds and the demo; never by
// the player.
//
// This is a test tool, not an input handler: arguments that cannot be written as a valid file (a
// caption over 40 GBK bytes, a codec 2 chunk input outside 1..125000, more than 50 or no sections,
// offsets or lengths beyond the signed 32-bit range, a sound-end word that would come out 0) throw
// std::invalid_argument. Values the format can hold but a reader may refuse (frame count 0, odd
// list texts, any codec number) are written as given, so tests can make such files.
// Titles, section names and font names are cut to their fields at a GBK character boundary.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "container/section.h"

namespace sr::authoring {

struct CaptionSpec {
    std::string text;               // UTF-8; stored as GBK, at most 40 bytes (exactly 40: no terminator)
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t fontSize = 12;     // points
    std::string fontName = "宋体";  // UTF-8; stored as GBK in 20 bytes
    std::uint32_t colour = 0x000000FF;  // red in the lowest byte
    // Raw style bytes: only the value 1 sets a style, so tests can store other values.
    std::uint8_t bold = 0, italic = 0, underline = 0, strikeOut = 0;
};

struct SoundSpec {
    Bytes wav;                 // the complete WAV file
    std::int32_t codec = 1;    // 1 stored, 2 zlib chunks, any other value Huffman; also written to the settings
    // Codec 2: bytes of WAV per chunk before compression (at most 125000); a chunk whose compressed
    // size would exceed 100000 bytes is split further.
    std::int32_t chunkInput = 65536;
};

struct ClickSpec {
    std::int32_t frame = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t kind = 1;
};

struct SectionSpec {
    DisplaySettings settings;  // blockCodec is written as given; soundCodec is taken from `sound`
    std::int32_t frameWidth = 0;
    std::int32_t frameHeight = 0;
    std::int32_t frameCount = 0;
    std::int32_t framePeriod = 100;
    std::uint32_t cursorFlag = 0;
    CaptionSpec caption;
    Bytes frameRecords;  // frames 0 .. frameCount - 1, already encoded
    // The list texts as stored (CR LF line ends). Use keyFrameText / clickText to make them.
    std::string keyFrameIndexText = "0\r\n160\r\n";
    std::string clickListText;
    std::optional<SoundSpec> sound;
    // Written into the section's own PlayerTrailer (its access words count only in a single recording).
    std::uint32_t scrambleNumber = 0;
    std::uint32_t passwordDigest = 0;
};

std::string keyFrameText(const std::vector<KeyFrame>& keyFrames);
std::string clickText(const std::vector<ClickSpec>& clicks);  // 8 lines per entry, the last four "0"

// DisplaySettings with the usual player defaults: bordered window, menu and control window allowed,
// progress window and click lookup/marks on, title given.
DisplaySettings defaultSettings(const std::string& title = "Screenreel");

// Stores `title` (UTF-8) as GBK in titleRaw: at most 23 bytes and a zero byte.
void setTitle(DisplaySettings& settings, std::string_view title);

// The 180 bytes of DisplaySettings. titleRaw is written as it stands (all 24 bytes, so a test can
// store a title without terminator); every other field at its offset, reserved bytes included.
Bytes encodeDisplaySettings(const DisplaySettings& settings);

// `text` (UTF-8) as GBK, cut to at most `maxBytes` bytes without splitting a two-byte character.
Bytes gbkText(std::string_view text, std::size_t maxBytes);

// The PasswordDigest of a play password typed as `password` (UTF-8): its GBK bytes, as the player
// computes it.
std::uint32_t digestOfPassword(std::string_view password);

// The sound block that follows the sound-end word.
Bytes encodeSound(const SoundSpec& sound);

// The 160-byte SectionHeader with its CaptionBlock (caption scrambled).
Bytes encodeSectionHeader(const SectionSpec& section);

// Where the items of an encoded section lie, as offsets from the section's first byte.
struct SectionLayout {
    std::int32_t soundEndWord = 0;      // S as written: D + 4 + sound block size, or 0 without sound
    std::int64_t soundBlock = 4;        // the sound block (empty without sound)
    std::int64_t header = 4;            // the SectionHeader: 4 + sound block size
    std::int64_t frames = 164;          // frame 0's record: header + 160
    std::int64_t clickList = 0;         // the ClickList text
    std::int64_t keyFrameIndex = 0;     // the KeyFrameIndex text
    std::int64_t settings = 0;          // the DisplaySettings: size - 224
    std::int64_t trailer = 0;           // the PlayerTrailer: size - 44
    std::int64_t size = 0;
};

// A section as it stands in the file when it was written at data offset D: sound-end word, sound,
// SectionHeader, frame records, ClickList text, L2, KeyFrameIndex text, L1, DisplaySettings,
// PlayerTrailer (with data offset D).
Bytes encodeSection(const SectionSpec& section, std::int32_t dataOffset);
Bytes encodeSection(const SectionSpec& section, std::int32_t dataOffset, SectionLayout& layout);

// A single-recording file: image, then the section written at D = image size. The access words go
// into the section's PlayerTrailer (SectionSpec's own are overridden).
Bytes writeSingle(const Bytes& programImage, const SectionSpec& section, std::uint32_t scrambleNumber = 0,
                  std::uint32_t passwordDigest = 0);

struct NamedSection {
    std::string name;  // UTF-8; stored as GBK, at most 51 bytes
    SectionSpec section;
    // The data offset the section was written against. nullopt: its real start in the file, so that
    // start equals D; any other value makes the section "moved" (start != D), as the authoring tool
    // leaves sections it copies out of single-recording files.
    std::optional<std::int32_t> writtenDataOffset;
};

// A multi-section file: image, the sections back to back, the section table and the directory
// trailer with the file's access words.
Bytes writeMulti(const Bytes& programImage, const std::vector<NamedSection>& sections, std::uint32_t scrambleNumber = 0,
                 std::uint32_t passwordDigest = 0);

// A stand-in for the player program image: `size` bytes (at least 2) that begin like an executable
// ("MZ"); the rest is a fixed pseudo-random pattern, the same on every call.
Bytes fakeProgramImage(std::size_t size = 4096);

}  // namespace sr::authoring
