#pragma once
// A recording's sections as one video: every frame as the player shows it at full size, frame n of
// a section at exactly n × its frame period after the section's start, the sections one after
// another (each a chapter when there are several), centred on a canvas of the largest size, and the
// sections' sound aligned so that sound position 0 is the section's frame 0.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "container/bitmap.h"
#include "container/block_codec.h"
#include "container/byte_source.h"
#include "container/container.h"
#include "engine/full_size_view.h"
#include "video/mp4_writer.h"

namespace sr::video {

struct ExportRequest {
    std::vector<std::int32_t> sections;  // from 0, in the order they go into the video
    // Frames (from 1, both included) of a single section; 0 for `to` is its last frame.
    std::int64_t from = 1;
    std::int64_t to = 0;
    engine::FullSizeOverlays overlays;
    int crf = 23;
    std::string preset = "ultrafast";  // libx264's speed/size trade-off
};

// The longest frame period a section may have: a recording shows a picture for seconds, not
// days, and the sound of one frame is made while that frame is encoded.
inline constexpr std::int32_t kMaxFramePeriodMs = 60 * 60 * 1000;

// libx264's presets, fastest first.
inline constexpr const char* kPresets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                           "medium",    "slow",      "slower",   "veryslow"};

struct ExportProgress {
    std::int64_t framesDone = 0;
    std::int64_t framesTotal = 0;
    std::int64_t videoMs = 0;  // how far into the video the frames done reach
    std::int64_t totalMs = 0;
};

struct ExportHooks {
    std::function<void(const ExportProgress&)> progress;
    // A block, cursor shape or sound that could not be decoded: the video goes on without it.
    std::function<void(const std::string&)> warning;
    // Each exported frame's picture on the canvas (0xFFRRGGBB), just before it is turned into YUV
    // for the encoder: section and frame from 0. Called on the composing thread.
    std::function<void(std::int32_t section, std::int32_t frame, const Bitmap& canvas)> composed;
};

struct ExportSummary {
    std::int64_t frames = 0;
    std::int64_t durationMs = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool hasSound = false;
    std::int64_t problems = 0;  // warnings given: something is missing from the video
};

// The section's title as a chapter name: its name in the section table, or "Section N".
std::string chapterTitle(const ContainerInfo& container, std::int32_t section);

// Writes the video into `output`'s descriptor, the overlays drawn with `painter` (on the composing
// thread, after its prepareText on the calling one). Errors name the section and what failed; on
// an error the file is incomplete and the caller removes it.
Result<ExportSummary> exportVideo(const ByteSource& file, const ContainerInfo& container, const BlockAccess& access,
                                  const ExportRequest& request, engine::OverlayPainter& painter,
                                  const VideoOutput& output, const ExportHooks& hooks = {});

// The same into the file at `outPath`, created or replaced, and removed again on an error; the
// container by its extension (MP4 for any other).
Result<ExportSummary> exportVideo(const ByteSource& file, const ContainerInfo& container, const BlockAccess& access,
                                  const ExportRequest& request, engine::OverlayPainter& painter,
                                  const std::string& outPath, const ExportHooks& hooks = {});

}  // namespace sr::video
