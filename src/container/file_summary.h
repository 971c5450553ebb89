#pragma once
// What a player file holds, as `screenreel info` and the page's info tell it: the container's
// kind, access mode and size, and per section its header, settings, caption, key frames, clicks and
// sound head. Read from trailers, settings, headers and lists only: no frame is decoded, so no
// password is needed. One model and one JSON writer, so that `info --json` and the page give the
// same fields under the same names.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "container/byte_source.h"
#include "container/container.h"
#include "container/section.h"
#include "container/sound.h"

namespace sr {

// Which key frames a summary lists. `info` shows the section's index as the file lists it (and
// says why it cannot be read); the page lists the key frames its seeks start from, the index as
// checked against the frame records (frame 1 alone when it cannot be used), so that its marks
// and key-frame commands count the same list as the playback and never one entry per line of a
// list a small file may repeat by the million.
enum class KeyFrameList { AsListed, Checked };

struct ClickSummary {
    std::int32_t frame = 0;  // counted from 0, as the file counts it
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t kind = 0;
};

struct SectionSummary {
    std::int32_t index = 0;  // counted from 1
    std::string name;
    SectionRange range;
    bool ok = false;
    std::string error;  // why the section cannot be read (ok false)
    SectionPayload payload;
    std::vector<KeyFrame> keyFrames;
    std::string keyFrameWarning;
    std::vector<ClickSummary> clicks;
    std::int32_t unreadableClicks = 0;
    std::optional<SoundHead> sound;
    std::string soundWarning;
};

struct FileSummary {
    bool multiSection = false;
    std::int32_t sectionCount = 0;
    AccessMode accessMode = AccessMode::Open;
    std::int64_t fileSize = 0;
    std::vector<SectionSummary> sections;
};

// Section `index` (from 1) of the directory entry `entry`.
SectionSummary summariseSection(const ByteSource& file, const SectionEntry& entry, std::int32_t index,
                                KeyFrameList keyFrames);

// Every section of `container`, or only the section `only` (counted from 0) when it is not -1.
FileSummary summariseFile(const ByteSource& file, const ContainerInfo& container, KeyFrameList keyFrames,
                          std::int32_t only = -1);

// The play time of a section in milliseconds: frames x period.
std::int64_t sectionDurationMs(const SectionHeader& header);

// The summary as JSON, snake_case names (the documented output of `screenreel info --json`).
void writeFileSummaryJson(std::ostream& out, const FileSummary& summary);

}  // namespace sr
