// `screenreel frames FILE -o DIR [--section N] [--from A] [--to B] [--bare] [--clicks] [--time]
// [--password-stdin]`: one PNG per frame, the picture as the player shows it at full size: the
// composed frame with the caption written into it, the click marks, the cursor and the play time.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "app/cli_args.h"
#include "app/cli_common.h"
#include "app/cli_password.h"
#include "app/cli_progress.h"
#include "app/cli_subcommands.h"
#include "app/output_file.h"
#include "app/png_writer.h"
#include "container/frame_reader.h"
#include "container/section.h"
#include "engine/export_plan.h"
#include "engine/full_size_view.h"
#include "platform/exit_cleanup.h"
#include "qt/qt_painter.h"

namespace sr::cli {

namespace {

// The same range applies to each exported section, so the default takes every section whole,
// whatever its length.
struct FrameRange {
    std::int64_t from = 1;  // 1-based, inclusive
    std::int64_t to = 0;    // 0: the last frame
};

// The output folder: the folders made for it are removed again when no picture got into them
// (also when a signal ends the process before the first one).
class OutputFolder {
public:
    ~OutputFolder() {
        for (int slot : slots_) platform::exit_cleanup::unregister(slot);
        if (pictures_ > 0) return;
        // rmdir refuses a folder that is not empty, so one that something else has written into
        // stays. A parent can go only after its child.
        for (const auto& made : made_) ::rmdir(made.c_str());  // the deepest first
    }

    // Lists the missing folders before making them, as afterwards they could not be told from
    // older ones. For a/b/c with only a present, made_ becomes a/b/c, a/b. If this fails halfway,
    // the destructor removes what was made.
    Result<void> make(const std::filesystem::path& dir) {
        // The folders that do not exist yet, the deepest first.
        for (std::filesystem::path p = dir; !p.empty(); p = p.parent_path()) {
            std::error_code ec;
            // symlink_status does not follow links, so a link whose target is missing counts as
            // existing and is not listed for removal.
            if (std::filesystem::exists(std::filesystem::symlink_status(p, ec))) break;
            made_.push_back(p.string());
            if (p == p.parent_path()) break;
        }
        // Registered before creation, so a signal during create_directories finds the folders
        // already listed.
        for (const auto& made : made_) slots_.push_back(platform::exit_cleanup::registerPath(made, true));
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec || !std::filesystem::is_directory(dir))
            return makeError("cannot write " + dir.string() + ": " + (ec ? ec.message() : "not a directory"), ErrorKind::Io);
        return {};
    }

    void pictureWritten() { ++pictures_; }

private:
    std::vector<std::string> made_;
    std::vector<int> slots_;
    std::int64_t pictures_ = 0;
};

// Where the pictures go, and what they must never replace.
struct PictureOutput {
    std::filesystem::path dir;
    std::optional<FileIdentity> input;
    std::string temporaryName;  // one name beside the pictures, reused for each
    OutputFolder* folder = nullptr;
};

// Encoding comes first, so a failure there leaves no temporary file. A failed write or commit
// destroys out, which deletes its temporary file; a successful commit renames it, freeing the
// shared name for the next picture.
Result<void> writePicture(const PictureOutput& to, const std::string& name, const Bitmap& picture) {
    const std::string target = (to.dir / name).string();
    auto png = encodePng(picture);
    if (!png) return makeError("cannot write " + target + ": " + png.error().message, ErrorKind::Io);
    OutputFile out = SR_TRY(OutputFile::create(target, to.input, to.temporaryName));
    SR_TRY(out.write(*png));
    SR_TRY(out.commit());
    // Counted only after the rename, because one counted picture makes OutputFolder keep its
    // folders.
    to.folder->pictureWritten();
    return {};
}

// Writes frames range.from .. range.to of one section. Returns false after a reported error.
bool exportSection(const PlayerFile& file, std::int32_t index, const SectionPayload& sectionPayload,
                   const BlockAccess& access, const FrameRange& range, bool perSection,
                   const engine::FullSizeOverlays& overlays, const PictureOutput& to, const std::string& path, Io& io,
                   ProblemLines& problems, std::int64_t& blockFailures) {
    const std::string where = "section " + std::to_string(index + 1);
    const SectionPayload* payload = &sectionPayload;
    const std::int32_t count = payload->header.frameCount;
    // Not checked against count here: runFrames has the range checked for each section through
    // checkRead.
    const std::int64_t last = range.to == 0 ? count : range.to;
    FrameReaderHooks hooks;
    // Both hooks report and let reading go on, but only failed blocks are counted and so affect
    // the exit code. They refer to locals of this function, so they must not be called after it
    // returns.
    hooks.blockFailed = [&](const BlockFailure& f) {
        ++blockFailures;
        problems.report(engine::problemText(where, f));
    };
    hooks.cursorFailed = [&](const CursorFailure& f) { problems.report(engine::problemText(where, f)); };
    const auto painter = qt::makeQtPainter();
    // Skipped when no text will be drawn, so a failure to prepare text cannot stop such an export.
    if (engine::drawsText(payload->header.caption, overlays)) {
        if (auto ready = painter->prepareText(); !ready) {
            reportError(io, path, ready.error().message);
            return false;
        }
    }
    engine::FullSizePictures pictures(*file.source, *payload, access, overlays, *painter, hooks);
    ProgressLine bar(io.err, io.errIsTerminal, perSection ? where : "frames", "frames");
    // Reading starts at the first frame whatever range.from says, as readNext only steps forward.
    // With from 5 and to 7, seven frames are read and the last three are written.
    for (std::int64_t n = 0; n < last; ++n) {
        if (auto step = pictures.readNext(); !step) {
            bar.finish();
            reportError(io, path, where + ": " + step.error().message);
            return false;
        }
        if (n + 1 >= range.from) {
            // The section number passed is 0 when a single section is exported, even if that is
            // section 3.
            const std::string name = engine::framePictureName(perSection ? index + 1 : 0, n + 1);
            if (auto written = writePicture(to, name, pictures.picture()); !written) {
                bar.finish();
                reportMessage(io, written.error().message);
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
    // Every section is read and the range checked before a password is asked or a folder made.
    OpenedRecording opened;
    OpeningSteps steps;
    steps.command = "frames";
    steps.allSectionsByDefault = true;
    // openRecording calls this for the sections it reads, so opened.sections must be filled by
    // then for the message to name the section. A range that does not fit is a usage error, not a
    // bad file.
    steps.checkRead = [&](std::int32_t index, const SectionPayload& payload) {
        if (auto problem = frameRangeProblem(range.from, range.to, payload.header.frameCount); !problem.empty()) {
            io.err << "screenreel frames: " << problem;
            if (opened.sections.size() > 1) io.err << " of section " << index + 1;
            io.err << '\n';
            return kExitUsage;
        }
        return kExitOk;
    };
    if (const int code = openRecording(path, pa, steps, io, opened); code != kExitOk) return code;
    const PlayerFile& file = opened.file;
    const std::vector<std::int32_t>& sections = opened.sections;
    const std::vector<SectionPayload>& payloads = opened.payloads;
    // Dereferenced below without a test, so it must hold a value whenever openRecording returns
    // kExitOk.
    const std::optional<BlockAccess>& access = opened.access;
    PictureOutput to;
    to.dir = *dirText;
    to.input = opened.input;

    // Its destructor runs on each return below, after writePicture has let go of its temporary
    // file; otherwise rmdir would find the folder not empty.
    OutputFolder folder;
    if (auto made = folder.make(to.dir); !made) {
        reportMessage(io, made.error().message);
        return kExitBadFile;
    }
    to.folder = &folder;
    // Kept in the output folder because rename cannot cross file systems; the process number
    // separates runs that share a folder.
    to.temporaryName = (to.dir / (".frames.part" + std::to_string(::getpid()))).string();

    ProblemLines problems(io, path);
    std::int64_t blockFailures = 0;
    const bool perSection = sections.size() > 1;
    engine::FullSizeOverlays overlays;
    // --bare drops the cursor and leaves the click marks and the time to their own options, so
    // they can be combined.
    overlays.cursor = !pa.has("--bare");
    overlays.clicks = pa.has("--clicks");
    overlays.time = pa.has("--time");
    for (std::size_t i = 0; i < sections.size(); ++i) {
        // The first section that fails ends the run, and pictures already committed stay.
        if (!exportSection(file, sections[i], payloads[i], *access, range, perSection, overlays, to, path, io, problems,
                           blockFailures))
            return kExitBadFile;
    }
    problems.finish();
    // The pictures are all written by now; a block failure changes only the exit code and adds
    // this message.
    if (blockFailures) {
        reportError(io, path,
                    countText(blockFailures, "block", "blocks") +
                        (blockFailures == 1 ? " could not be decoded and is" : " could not be decoded and are") +
                        " missing from the pictures");
        return kExitBadFile;
    }
    return kExitOk;
}

}  // namespace sr::cli
