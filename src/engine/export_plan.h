#pragma once
// What a video of a recording holds, decided before anything is encoded: which sections and
// frames, at which times (frame n of a section at exactly n × its frame period after the section's
// start, the sections one after another), on which canvas (the largest section's size, rounded up
// to even, each section's picture centred), the chapters (one a section when there are several)
// and the sound's timeline (each section's sound from its first exported frame's time on, silence
// where it ends or is missing). Any encoder drives its work from this plan and a FrameComposer:
// `screenreel export` through FFmpeg, the page through the browser's encoders.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "container/block_codec.h"
#include "container/byte_source.h"
#include "container/container.h"
#include "container/section.h"
#include "engine/full_size_view.h"

namespace sr::engine {

// What to export.
struct ExportChoice {
    std::vector<std::int32_t> sections;  // from 0, in the order they go into the video
    // Frames (from 1, both included) of a single section; 0 for `to` is its last frame. Ignored
    // when several sections are chosen.
    std::int64_t from = 1;
    std::int64_t to = 0;
    FullSizeOverlays overlays;
};

// What a front end asked for, before it is checked against the file: `section` from 1 (0: every
// section), frames `from` and `to` from 1 (0: not given; `to` then means the last frame).
struct ExportAsk {
    std::int64_t section = 0;
    std::int64_t from = 0;
    std::int64_t to = 0;
    FullSizeOverlays overlays;
};

// How a front end calls the export's options in its messages: the command line "--section N",
// "--from", "--to", the page its own words.
struct ExportOptionWords {
    std::string section;
    std::string from;
    std::string to;
};
inline const ExportOptionWords kCommandLineWords{"--section N", "--from", "--to"};

// The one check of an ask against the file, shared by every front end: the section must exist, and
// a frame range needs a single section (in a file of one section that section is meant). Whether
// the frames fit the section is planExport's to tell (it reads the section).
Result<ExportChoice> exportChoiceFor(const ContainerInfo& container, const ExportAsk& ask,
                                     const ExportOptionWords& words);

// "there is no section 4: the file has 3 sections": what a front end says of a section number
// (from 1) past the file's last.
std::string noSectionText(std::int64_t section, std::int64_t sectionCount);

// A video gets a key frame at least this often, so that players can seek in it.
inline constexpr std::int64_t kKeyFrameSpacingMs = 10000;
// The same in frames of `framePeriodMs` each: at least 1.
std::int32_t videoKeyFrameInterval(std::int32_t framePeriodMs);

// The file name of a frame's picture when a front end saves it: "section-2-frame-0007.png"
// (section and frame from 1, the frame in at least four digits); with `section` 0, where one
// section is written alone, "frame-0007.png".
std::string framePictureName(std::int64_t section, std::int64_t frame);

// The longest frame period a section may have: a recording shows a picture for seconds, not
// days, and the sound of one frame is made while that frame is encoded.
inline constexpr std::int32_t kMaxFramePeriodMs = 60 * 60 * 1000;

// The canvas's size: the smallest even size that holds every picture of the given sizes (each
// side the largest of its kind, rounded up to even, as 4:2:0 video needs).
struct CanvasSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};
CanvasSize canvasFor(const std::vector<CanvasSize>& pictureSizes);

// One section as it goes into the video. Times are milliseconds from the video's start.
struct ExportSection {
    std::int32_t index = 0;  // in the recording, from 0
    SectionPayload payload;
    std::int32_t first = 0;  // first exported frame, from 0
    std::int32_t last = 0;   // last exported frame, from 0
    std::int32_t period = 0;
    std::int64_t startMs = 0;
    std::int32_t width = 0;  // the shown picture's size (frame 0's picture)
    std::int32_t height = 0;

    std::int64_t frames() const { return std::int64_t{last} - first + 1; }
    std::int64_t durationMs() const { return frames() * period; }
    std::int64_t endMs() const { return startMs + durationMs(); }
    // When frame n (from 0, first..last) is shown in the video.
    std::int64_t frameTimeMs(std::int32_t n) const { return startMs + (std::int64_t{n} - first) * period; }
};

struct ExportChapter {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::string title;  // UTF-8
};

// A stretch of the video's sound: section `section`'s sound (when it has one) played from
// `soundFromMs` on, for the stretch's length; silence once the sound has ended.
struct SoundSegment {
    std::size_t section = 0;  // in ExportPlan::sections
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::int64_t soundFromMs = 0;  // the position in the section's own sound
    bool hasSound = false;
};

struct ExportPlan {
    std::vector<ExportSection> sections;
    CanvasSize canvas;
    std::vector<ExportChapter> chapters;  // empty for a single section
    std::vector<SoundSegment> sound;      // one a section, in order
    FullSizeOverlays overlays;

    std::int64_t frames() const;
    std::int64_t durationMs() const { return sections.empty() ? 0 : sections.back().endMs(); }
    // The first section's period: the rate an encoder is told to expect.
    std::int32_t framePeriodMs() const { return sections.empty() ? 0 : sections.front().period; }
    // Whether any picture draws text (the painter's fonts are readied before the first).
    bool drawsText() const;
};

// "section N" (from 1), as messages name a section.
std::string sectionName(std::int32_t index);
// The section's title as a chapter name: its name in the section table, or "Section N".
std::string chapterTitle(const ContainerInfo& container, std::int32_t section);

// Reads each chosen section's layout and frame 0 (for the picture's size). Errors name the section
// and what is wrong: no section, a section that does not exist, frames outside the section, a
// frame period over kMaxFramePeriodMs, a layout or frame 0 that cannot be read.
Result<ExportPlan> planExport(const ByteSource& file, const ContainerInfo& container, const BlockAccess& access,
                              const ExportChoice& choice);

}  // namespace sr::engine
