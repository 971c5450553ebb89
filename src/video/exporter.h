#pragma once
// A recording's sections as one video, encoded with FFmpeg: the export plan (engine/export_plan.h:
// which frames, when, on which canvas, the chapters and the sound's timeline) and its pictures
// (engine/frame_composer.h) turned into H.264 by libx264 and the sections' sound into AAC, muxed by
// Mp4Writer. The pictures are composed on a thread of their own while the encoder works.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "container/bitmap.h"
#include "container/block_codec.h"
#include "container/byte_source.h"
#include "container/container.h"
#include "engine/export_plan.h"
#include "video/mp4_writer.h"

namespace sr::video {

// What to export (sections, frames, overlays) and how to encode it.
struct ExportRequest : engine::ExportChoice {
    int crf = 23;
    std::string preset = "ultrafast";  // libx264's speed/size trade-off
};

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
