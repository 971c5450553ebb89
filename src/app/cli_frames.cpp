// `screenreel frames FILE -o DIR [--section N] [--from A] [--to B] [--bare] [--clicks] [--time]
// [--password-stdin]`: one PNG per frame, the picture as the player shows it at full size: the
// composed frame with the caption written into it, the click marks, the cursor and the play time.

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "app/cli_args.h"
#include "app/cli_common.h"
#include "app/cli_password.h"
#include "app/cli_progress.h"
#include "app/cli_subcommands.h"
#include "app/png_writer.h"
#include "container/frame_reader.h"
#include "container/section.h"
#include "engine/font_mapping.h"
#include "engine/full_size_view.h"

namespace sr::cli {

namespace {

struct FrameRange {
    std::int64_t from = 1;  // 1-based, inclusive
    std::int64_t to = 0;    // 0: the last frame
};

std::string frameFileName(std::int32_t section1, bool perSection, std::int64_t frame1) {
    char buf[64];
    if (perSection)
        std::snprintf(buf, sizeof buf, "section-%d-frame-%04lld.png", section1, static_cast<long long>(frame1));
    else
        std::snprintf(buf, sizeof buf, "frame-%04lld.png", static_cast<long long>(frame1));
    return buf;
}

// Writes frames range.from .. range.to of one section. Returns false after a reported error.
bool exportSection(const OpenedFile& file, std::int32_t index, const BlockAccess& access, const FrameRange& range,
                   bool perSection, const engine::FullSizeOverlays& overlays, const std::filesystem::path& dir, const std::string& path,
                   Io& io, std::int64_t& blockFailures) {
    const std::string where = "section " + std::to_string(index + 1);
    auto payload = readSection(*file.source, file.container.sections[static_cast<std::size_t>(index)].range);
    if (!payload) {
        reportError(io, path, where + ": " + payload.error().message);
        return false;
    }
    const std::int32_t count = payload->header.frameCount;
    const std::int64_t last = range.to == 0 ? count : range.to;
    if (range.from > count || last > count) {
        reportError(io, path,
                    where + " has " + std::to_string(count) + " frames; asked for " + std::to_string(range.from) +
                        " to " + std::to_string(last));
        return false;
    }
    FrameReaderHooks hooks;
    hooks.blockFailed = [&](const BlockFailure& f) {
        ++blockFailures;
        io.err << "screenreel: " << path << ": " << where << ", frame " << f.frame + 1 << ": " << f.message << '\n';
    };
    hooks.cursorFailed = [&](const CursorFailure& f) {
        io.err << "screenreel: " << path << ": " << where << ", frame " << f.frame + 1 << ": cursor shape: " << f.message
               << '\n';
    };
    if (engine::drawsText(payload->header.caption, overlays) && !engine::ensureGuiApplication()) {
        reportError(io, path, "text cannot be drawn: the process has no graphical application object");
        return false;
    }
    engine::FullSizePictures pictures(*file.source, *payload, access, overlays, hooks);
    ProgressBar bar(io.err, io.errIsTerminal, perSection ? where : "frames");
    for (std::int64_t n = 0; n < last; ++n) {
        if (auto step = pictures.readNext(); !step) {
            bar.finish();
            reportError(io, path, where + ": " + step.error().message);
            return false;
        }
        if (n + 1 >= range.from) {
            auto out = (dir / frameFileName(index + 1, perSection, n + 1)).string();
            if (auto written = writePng(out, pictures.picture()); !written) {
                bar.finish();
                io.err << "screenreel: " << written.error().message << '\n';
                return false;
            }
        }
        bar.update(n + 1, last);
    }
    return true;
}

}  // namespace

int runFrames(const std::vector<std::string>& args, Io io) {
    ParsedArgs pa;
    std::string error;
    if (!parseArgs(args, {"-o", "--output", "--section", "--from", "--to"}, {"--bare", "--clicks", "--time", "--password-stdin"}, pa, error) ||
        pa.positional.size() != 1) {
        io.err << "screenreel frames: " << (error.empty() ? "expects one FILE" : error) << "\n" << kFramesUsage;
        return kExitUsage;
    }
    auto dirText = pa.value("-o");
    if (!dirText) dirText = pa.value("--output");
    if (!dirText || dirText->empty()) {
        io.err << "screenreel frames: the output directory is missing (-o DIR)\n" << kFramesUsage;
        return kExitUsage;
    }
    FrameRange range;
    if (!frameRangeOptions(pa, "frames", io, range.from, range.to)) return kExitUsage;

    const std::string& path = pa.positional[0];
    OpenedFile file;
    if (!openPlayerFile(path, io, file)) return kExitBadFile;

    std::vector<std::int32_t> sections;
    if (auto sectionText = pa.value("--section")) {
        std::int32_t index = 0;
        if (!sectionOption(&*sectionText, file.container, path, io, index)) return kExitBadFile;
        sections.push_back(index);
    } else {
        for (std::int32_t i = 0; i < file.container.sectionCount; ++i) sections.push_back(i);
    }

    std::filesystem::path dir(*dirText);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir)) {
        io.err << "screenreel: cannot write " << dir.string() << ": " << (ec ? ec.message() : "not a directory") << '\n';
        return kExitBadFile;
    }

    auto access = blockAccessFor(file.container, pa.has("--password-stdin"), io, path);
    if (!access) return kExitBadFile;

    std::int64_t blockFailures = 0;
    const bool perSection = sections.size() > 1;
    engine::FullSizeOverlays overlays;
    overlays.cursor = !pa.has("--bare");
    overlays.clicks = pa.has("--clicks");
    overlays.time = pa.has("--time");
    for (std::int32_t index : sections) {
        if (!exportSection(file, index, *access, range, perSection, overlays, dir, path, io, blockFailures))
            return kExitBadFile;
    }
    if (blockFailures) {
        reportError(io, path,
                    std::to_string(blockFailures) + (blockFailures == 1 ? " block" : " blocks") +
                        " could not be decoded and are missing from the pictures");
        return kExitBadFile;
    }
    return kExitOk;
}

}  // namespace sr::cli
