#pragma once
// The text shown in a recording's sections, for `screenreel text` and for the WebVTT file that
// `export --text` writes beside a video.

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/output_file.h"
#include "engine/export_plan.h"

#include "base/result.h"
#include "container/block_codec.h"
#include "container/byte_source.h"
#include "container/frame_reader.h"
#include "container/section.h"
#include "text/shown_text.h"

namespace sr::cli {

// A frame of the size a thumbnail or sheet refuses is refused here too: two pictures of the frame
// are held while it is read, and Tesseract is given parts of it.
inline constexpr std::int64_t kMaxTextFramePixels = std::int64_t{4096} * 4096;

// The lines shown in one section, frames counted from 0. `progress(done, total)` after each
// frame; `hooks` hear of the blocks and cursor shapes that could not be decoded.
Result<std::vector<text::TextEntry>> readSectionText(const ByteSource& file, const SectionPayload& section,
                                                     const BlockAccess& access, text::TextReader& reader,
                                                     const std::function<void(std::int32_t, std::int32_t)>& progress,
                                                     const FrameReaderHooks& hooks, std::int64_t* pixelsRead = nullptr);

// One section's lines as they fall in a video: frame n at startMs + (n - first) * period, only
// frames first..last (from 0).
struct TimedText {
    std::int64_t startMs = 0;
    std::int32_t period = 0;
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::vector<text::TextEntry> entries;
};

// WebVTT: a cue per line, in time order.
void writeVtt(std::ostream& out, const std::vector<TimedText>& sections);

// `text` as a file, written as every output is (complete or not at all, never over `input`).
Result<void> writeTextFile(const std::string& target, const std::string& text, const std::optional<FileIdentity>& input);

// The WebVTT file beside an exported video: the chosen sections' text at their times in the video.
Result<void> writeExportText(const ByteSource& file, const ContainerInfo& container, const BlockAccess& access,
                             const engine::ExportChoice& choice, text::TextReader& reader, const std::string& target,
                             const std::optional<FileIdentity>& input,
                             const std::function<void(std::int64_t, std::int64_t)>& progress = {});

}  // namespace sr::cli
