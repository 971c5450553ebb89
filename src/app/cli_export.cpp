// `screenreel export FILE OUT.mp4 [--section N] [--from A] [--to B] [--clicks] [--time] [--crf Q]
// [--preset P] [--password-stdin]`: the recording as an H.264/AAC MP4 video, each frame as the player shows it.

#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "app/cli_args.h"
#include "app/cli_common.h"
#include "app/cli_password.h"
#include "app/cli_subcommands.h"
#include "platform/exit_cleanup.h"
#include "video/exporter.h"

namespace sr::cli {

namespace {

std::string clockText(double seconds) {
    const auto s = static_cast<long long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
    return buf;
}

// "export: 120/600 frames, 23.4x real time, 0:14 left", redrawn at most four times a second.
class ExportProgressLine {
public:
    ExportProgressLine(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}
    ~ExportProgressLine() { finish(); }

    void update(const video::ExportProgress& p) {
        if (!enabled_) return;
        const auto now = Clock::now();
        if (p.framesDone < p.framesTotal && now - lastDrawn_ < std::chrono::milliseconds(250)) return;
        lastDrawn_ = now;
        const double elapsed = std::chrono::duration<double>(now - started_).count();
        std::ostringstream line;
        line << "\rexport: " << p.framesDone << "/" << p.framesTotal << " frames";
        if (elapsed > 0.2 && p.videoMs > 0) {
            const double speed = p.videoMs / 1000.0 / elapsed;
            const double left = speed > 0 ? (p.totalMs - p.videoMs) / 1000.0 / speed : 0;
            line << ", " << std::fixed << std::setprecision(1) << speed << "x real time, " << clockText(left) << " left";
        }
        line << "   ";
        err_ << line.str() << std::flush;
        drawn_ = true;
    }

    void finish() {
        if (drawn_) err_ << '\n' << std::flush;
        drawn_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    std::ostream& err_;
    bool enabled_;
    bool drawn_ = false;
    Clock::time_point started_ = Clock::now();
    Clock::time_point lastDrawn_{};
};

// The video is written under a temporary name beside OUT and renamed at the end; the temporary
// file is removed on failure, at exit and on SIGINT or SIGTERM.
class TemporaryOutput {
public:
    ~TemporaryOutput() {
        if (!path_.empty() && !committed_) std::remove(path_.c_str());
        platform::exit_cleanup::unregister(slot_);
    }

    Result<void> create(const std::string& target) {
        target_ = target;
        // Found now rather than when the finished video is renamed into place.
        std::error_code ec;
        if (std::filesystem::is_directory(target, ec))
            return makeError("cannot write " + target + ": it is a directory", ErrorKind::Io);
        const std::string path = target + ".part" + std::to_string(::getpid());
        std::FILE* f = std::fopen(path.c_str(), "wbx");
        if (!f) return makeError("cannot write " + target + ": " + std::strerror(errno), ErrorKind::Io);
        std::fclose(f);
        path_ = path;
        slot_ = platform::exit_cleanup::registerPath(path_, false);
        return {};
    }

    Result<void> commit() {
        if (std::rename(path_.c_str(), target_.c_str()) != 0)
            return makeError("cannot write " + target_ + ": " + std::strerror(errno), ErrorKind::Io);
        committed_ = true;
        return {};
    }

    const std::string& path() const { return path_; }

private:
    std::string target_;
    std::string path_;
    int slot_ = -1;
    bool committed_ = false;
};

}  // namespace

int runExport(const std::vector<std::string>& args, Io io) {
    ParsedArgs pa;
    std::string error;
    if (!parseArgs(args, {"--section", "--from", "--to", "--crf", "--preset"}, {"--clicks", "--time", "--password-stdin"}, pa,
                   error) ||
        pa.positional.size() != 2) {
        io.err << "screenreel export: " << (error.empty() ? "expects FILE and OUT.mp4" : error) << "\n" << kExportUsage;
        return kExitUsage;
    }
    video::ExportRequest request;
    if (!frameRangeOptions(pa, "export", io, request.from, request.to)) return kExitUsage;
    if (auto crf = pa.value("--crf")) {
        std::int64_t q = 0;
        if (!parseInt(*crf, 0, 51, q)) {
            io.err << "screenreel export: --crf takes a quality from 0 (lossless) to 51 (worst)\n";
            return kExitUsage;
        }
        request.crf = static_cast<int>(q);
    }
    if (auto preset = pa.value("--preset")) {
        bool known = false;
        for (const char* p : video::kPresets) known = known || *preset == p;
        if (!known) {
            io.err << "screenreel export: --preset takes one of ultrafast, superfast, veryfast, faster, fast, medium, slow,\n"
                      "  slower, veryslow\n";
            return kExitUsage;
        }
        request.preset = *preset;
    }
    request.overlays.clicks = pa.has("--clicks");
    request.overlays.time = pa.has("--time");

    const std::string& path = pa.positional[0];
    const std::string& outPath = pa.positional[1];
    OpenedFile file;
    if (!openPlayerFile(path, io, file)) return kExitBadFile;
    if (auto sectionText = pa.value("--section")) {
        std::int32_t index = 0;
        if (!sectionOption(&*sectionText, file.container, path, io, index)) return kExitBadFile;
        request.sections.push_back(index);
    } else {
        for (std::int32_t i = 0; i < file.container.sectionCount; ++i) request.sections.push_back(i);
        if ((pa.value("--from") || pa.value("--to")) && request.sections.size() > 1) {
            io.err << "screenreel export: --from and --to need --section N in a file of several sections\n";
            return kExitUsage;
        }
    }
    auto access = blockAccessFor(file.container, pa.has("--password-stdin"), io, path);
    if (!access) return kExitBadFile;

    TemporaryOutput out;
    if (auto created = out.create(outPath); !created) {
        io.err << "screenreel: " << created.error().message << '\n';
        return kExitBadFile;
    }
    ExportProgressLine line(io.err, io.errIsTerminal);
    video::ExportHooks hooks;
    hooks.progress = [&](const video::ExportProgress& p) { line.update(p); };
    hooks.warning = [&](const std::string& message) {
        line.finish();
        io.err << "screenreel: " << path << ": " << message << '\n';
    };
    auto summary = video::exportVideo(*file.source, file.container, *access, request, out.path(), hooks);
    line.finish();
    if (!summary) {
        reportError(io, path, summary.error().message);
        return kExitBadFile;
    }
    if (auto committed = out.commit(); !committed) {
        io.err << "screenreel: " << committed.error().message << '\n';
        return kExitBadFile;
    }
    if (summary->problems) {
        reportError(io, path,
                    std::to_string(summary->problems) + (summary->problems == 1 ? " part" : " parts") +
                        " of the recording could not be decoded and are missing from " + outPath);
        return kExitBadFile;
    }
    return kExitOk;
}

}  // namespace sr::cli
