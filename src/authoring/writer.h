#pragma once
// Writes player files: a program image with one recording, or several recordings as the sections
// of a multi-section file, behind it. Used by tests, benchmarks, fuzz seeds and the demo; never by
// the player.

#include <cstdint>
#include <optional>
#include <string>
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

// The 180 bytes of DisplaySettings (title from titleRaw).
Bytes encodeDisplaySettings(const DisplaySettings& settings);

// The sound block that follows the sound-end word.
Bytes encodeSound(const SoundSpec& sound);

// A section as it stands in the file when it was written at data offset D: sound-end word, sound,
// SectionHeader, frame records, ClickList text, L2, KeyFrameIndex text, L1, DisplaySettings,
// PlayerTrailer (with data offset D).
Bytes encodeSection(const SectionSpec& section, std::int32_t dataOffset);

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

// A stand-in for the player program image: `size` bytes that begin like an executable.
Bytes fakeProgramImage(std::size_t size = 4096);

}  // namespace sr::authoring
