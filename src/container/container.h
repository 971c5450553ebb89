#pragma once
// The recording data behind the program image: the trailers at the end of the file, the section
// table of a multi-section file, the sections' byte ranges and the access mode.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "container/byte_source.h"

namespace sr {

inline constexpr char kDirectoryMagic[] = "kavuroedj";  // 9 characters + the zero byte, at E - 12
inline constexpr char kPlayerMagic[] = "kavurowfe";     // written by the authoring tool, never tested

inline constexpr std::int64_t kPlayerTrailerSize = 44;
inline constexpr std::int64_t kDirectoryTrailerSize = 68;
inline constexpr std::int64_t kSectionEntrySize = 80;
inline constexpr std::int32_t kMaxSections = 50;

enum class AccessMode : std::int32_t {
    Open = 0,       // blocks stored plain
    Scrambled = 1,  // blocks scrambled, key text from the stored scramble number
    Password = 2,   // blocks scrambled, key text is the play password (asked before anything is shown)
};

struct PlayerTrailer {
    std::uint32_t scrambleNumber = 0;
    std::uint32_t passwordDigest = 0;
    std::int32_t dataOffset = 0;  // D: where the section began when it was written as a single recording
    std::array<std::uint8_t, 9> magic{};

    static PlayerTrailer parse(std::span<const std::uint8_t, 44> bytes);
};

struct DirectoryTrailer {
    std::int32_t sectionCount = 0;
    std::uint32_t scrambleNumber = 0;
    std::uint32_t passwordDigest = 0;

    static DirectoryTrailer parse(std::span<const std::uint8_t, 68> bytes);
};

struct SectionRange {
    std::int64_t start = 0;  // file offset of the section's first byte
    std::int64_t end = 0;    // just past its PlayerTrailer
};

struct SectionEntry {
    std::string name;                 // UTF-8 (empty for a single recording)
    std::vector<std::uint8_t> rawName;  // the GBK bytes up to the terminator
    SectionRange range;
};

struct ContainerInfo {
    std::int64_t fileSize = 0;
    bool multiSection = false;
    std::int32_t sectionCount = 1;  // N of the directory trailer; 1 for a single recording
    std::vector<SectionEntry> sections;  // section 1 first
    AccessMode accessMode = AccessMode::Open;
    std::uint32_t accessNumber = 0;  // the scramble number (mode 1) or the password digest (mode 2)
};

// Reads the trailers and the section table from the end of the file. Checks the structure (section
// count 1..50, the table and the directory lying inside the file, each section range lying before the
// table with room for its trailer, settings and list lengths); errors name what is wrong and where.
Result<ContainerInfo> readContainer(const ByteSource& file);

// A recording offset v stored inside a section, as a file offset: start + v - D.
constexpr std::int64_t recordingToFileOffset(std::int64_t start, std::int64_t v, std::int32_t dataOffset) {
    return start + v - dataOffset;
}

}  // namespace sr
