// `screenreel export FILE -o OUT [--section N] [--from A] [--to B] [--clicks] [--time] [--crf Q]
// [--preset P] [--password-stdin]`: the recording as an H.264/AAC video (MP4, Matroska or QuickTime
// by OUT's extension), each frame as the player shows it.

#include <filesystem>
#include <memory>
#include <ostream>

#include "app/cli_args.h"
#include "app/cli_batch.h"
#include "app/cli_common.h"
#include "app/cli_password.h"
#include "app/cli_progress.h"
#include "app/cli_subcommands.h"
#include "app/cli_text.h"
#include "app/output_file.h"
#include "container/section.h"
#include "engine/export_plan.h"
#include "qt/qt_painter.h"
#include "text/tesseract_reader.h"
#include "video/exporter.h"

namespace sr::cli {

// The error carries neither a command name nor a final newline; the caller adds both. --crf is
// stored before --preset is checked, so `out` may be partly filled when the answer is false.
bool encoderOptions(const ParsedArgs& pa, EncoderOptions& out, std::string& error) {
    if (auto crf = pa.value("--crf")) {
        std::int64_t q = 0;
        if (!parseInt(*crf, 0, 51, q)) {
            error = "--crf takes a quality from 0 (lossless) to 51 (worst)";
            return false;
        }
        out.crf = static_cast<int>(q);
    }
    if (auto preset = pa.value("--preset")) {
        bool known = false;
        // std::string's comparison with a C string compares the characters, so the name must match
        // a preset exactly, case included.
        for (const char* p : video::kPresets) known = known || *preset == p;
        if (!known) {
            error = "--preset takes one of ultrafast, superfast, veryfast, faster, fast, medium, slow,\n"
                    "  slower, veryslow";
            return false;
        }
        out.preset = *preset;
    }
    return true;
}

// What the command line alone can settle is checked first, then the text reader is made, the
// recording opened and the output created. Wrong options end with kExitUsage; trouble with files,
// decoding or writing ends with kExitBadFile.
int runExport(const std::vector<std::string>& args, Io io) {
    ParsedArgs pa;
    std::string error;
    if (!parseArgs(args, {"-o", "--output", "--section", "--from", "--to", "--crf", "--preset", "--jobs", "--job"},
                   {"--clicks", "--time", "--password-stdin", "--sheet", "--stop-on-error", "--list", "--text"}, pa, error)) {
        io.err << "screenreel export: " << error << "\n" << kExportUsage;
        return kExitUsage;
    }
    // Handed over before the words are counted, because the count below holds for a single
    // recording only.
    if (wantsBatchExport(pa)) return runBatchExport(pa, io);
    // OUT by -o, or as the second word (the older form).
    auto outOption = pa.value("-o");
    if (!outOption) outOption = pa.value("--output");
    // With -o the recording is the only word allowed; without it the second word is the output. An
    // empty -o value is refused along with a wrong count.
    const std::size_t words = outOption ? 1 : 2;
    if (pa.positional.size() != words || (outOption && outOption->empty())) {
        io.err << "screenreel export: " << (outOption ? "expects one FILE" : "expects FILE and -o OUT.mp4") << "\n"
               << kExportUsage;
        return kExitUsage;
    }
    const std::string& path = pa.positional[0];
    const std::string outPath = outOption ? *outOption : pa.positional[1];
    // Before anything else: an output that would replace the input is never written.
    std::optional<FileIdentity> input;
    if (!outputIsNotInput(path, outPath, io, input)) return kExitBadFile;
    // --text: the text shown, as WebVTT beside the video.
    const std::string vttPath = std::filesystem::path(outPath).replace_extension(".vtt").string();
    // The text's path is derived from OUT (talk.mp4 gives talk.vtt), so it could name the input
    // even when OUT does not, and needs its own check.
    if (pa.has("--text") && !outputIsNotInput(path, vttPath, io, input)) return kExitBadFile;
    const auto container = video::videoContainerFor(outPath);
    if (!container) {
        io.err << "screenreel export: cannot tell the video format from the name " << outPath
               << "; give it the extension .mp4, .mkv or .mov\n";
        return kExitUsage;
    }
    engine::ExportAsk ask;
    if (!frameRangeOptions(pa, "export", io, ask.from, ask.to)) return kExitUsage;
    // frameRangeOptions answers 1 for an absent --from. Zero keeps "not given" apart from an
    // explicit --from 1, as `to` already does.
    if (!pa.value("--from")) ask.from = 0;
    EncoderOptions encoder;
    if (!encoderOptions(pa, encoder, error)) {
        io.err << "screenreel export: " << error << "\n";
        return kExitUsage;
    }
    video::ExportRequest request;
    // Options not given leave the request's own defaults in place.
    if (encoder.crf) request.crf = *encoder.crf;
    if (encoder.preset) request.preset = *encoder.preset;
    ask.overlays.clicks = pa.has("--clicks");
    ask.overlays.time = pa.has("--time");

    // Sections are read during the opening only to learn their frame counts, so without a range
    // that reading is left out, and checkRead is not called.
    const bool someFrames = pa.value("--from") || pa.value("--to");
    OpenedRecording opened;
    OpeningSteps steps;
    steps.command = "export";
    steps.allSectionsByDefault = true;
    steps.readSections = someFrames;
    // The hook captures `opened` by reference and runs inside openRecording, after the file has
    // been stored there.
    steps.checkChosen = [&](const std::vector<std::int32_t>& sections) {
        // The file is open by now: the choice is checked against it before any section is read or a
        // password asked for.
        if (pa.value("--section")) ask.section = std::int64_t{sections.front()} + 1;
        // The hook receives indices from 0 while ask.section counts from 1: --section 2 arrives as
        // 1 and is turned back into 2.
        auto choice = engine::exportChoiceFor(opened.file.container, ask, engine::kCommandLineWords);
        if (!choice) {
            io.err << "screenreel export: " << choice.error().message << '\n';
            return kExitUsage;
        }
        // Only the ExportChoice part of the request is replaced, so the crf and preset set above
        // survive. The cast must be to a reference; a cast to a value would assign to a temporary.
        static_cast<engine::ExportChoice&>(request) = std::move(*choice);
        return kExitOk;
    };
    // Relies on request.from and request.to, which checkChosen has filled: openRecording calls
    // that hook before it reads a section. The range has to fit every section read, not just the
    // first.
    steps.checkRead = [&](std::int32_t, const SectionPayload& payload) {
        if (auto problem = frameRangeProblem(request.from, request.to, payload.header.frameCount); !problem.empty()) {
            io.err << "screenreel export: " << problem << '\n';
            return kExitUsage;
        }
        return kExitOk;
    };
    // The text reader before the file: a missing language pack is said before a password is asked.
    std::unique_ptr<text::TextReader> reader;
    // Afterwards a reader that is set also serves as the sign that the text is wanted.
    if (pa.has("--text")) {
        auto made = text::TesseractReader::open("eng+chi_sim");
        if (!made) {
            io.err << "screenreel export: " << made.error().message << '\n';
            return kExitBadFile;
        }
        reader = std::move(*made);
    }
    if (const int code = openRecording(path, pa, steps, io, opened); code != kExitOk) return code;
    const PlayerFile& file = opened.file;
    // Holds a value from here on: steps.unlock keeps its default of true, and openRecording then
    // returns kExitOk only with an access. The uses of *access below depend on that.
    const std::optional<BlockAccess>& access = opened.access;

    // Created only now, so a wrong section, range or password ends the command before there is an
    // output to deal with.
    auto created = OutputFile::create(outPath, input);
    if (!created) {
        reportMessage(io, created.error().message);
        return kExitBadFile;
    }
    OutputFile out = std::move(*created);
    ProgressLine line(io.err, io.errIsTerminal, "export", "frames");
    video::ExportHooks hooks;
    // The hooks hold references to `line` and `problems`, which must outlive the export call.
    hooks.progress = [&](const video::ExportProgress& p) { line.update(p.framesDone, p.framesTotal, p.videoMs, p.totalMs); };
    ProblemLines problems(io, path);
    hooks.warning = [&](const std::string& message) {
        // The progress line is ended only when a message will really be printed. After the tenth
        // problem the rest are just counted, and the progress goes on undisturbed.
        if (problems.willShowNext()) line.finish();
        problems.report(message);
    };
    // Passes on the descriptor that `out` provides, so `out` has to stay alive and uncommitted
    // while the exporter writes.
    const video::VideoOutput output{out.descriptor(), outPath, *container};
    const auto painter = qt::makeQtPainter();
    auto summary = video::exportVideo(*file.source, file.container, *access, request, *painter, output, hooks);
    // Both are closed before the result is looked at, so that an error starts on a fresh line and
    // follows the count of unshown problems.
    line.finish();
    problems.finish();
    if (!summary) {
        reportError(io, path, summary.error().message);
        return kExitBadFile;
    }
    // The video is committed before the text is begun: when the text fails, the command reports an
    // error although the video is already in place.
    if (auto committed = out.commit(); !committed) {
        reportMessage(io, committed.error().message);
        return kExitBadFile;
    }
    if (reader) {
        ProgressLine textLine(io.err, io.errIsTerminal, "text", "frames");
        // The same request goes to the text pass, so it is given the same choice of sections and
        // frames as the video.
        auto written = writeExportText(*file.source, file.container, *access, request, *reader, vttPath, input,
                                       [&](std::int64_t done, std::int64_t total) { textLine.update(done, total); });
        textLine.finish();
        if (!written) {
            reportError(io, path, "the text: " + written.error().message);
            return kExitBadFile;
        }
    }
    // A video with gaps is still committed, but the exit code tells a script that it is
    // incomplete. Two problems read "2 parts of the recording could not be decoded and are missing
    // from" OUT; one takes "is".
    if (summary->problems) {
        reportError(io, path,
                    countText(summary->problems, "part", "parts") + " of the recording" +
                        (summary->problems == 1 ? " could not be decoded and is" : " could not be decoded and are") +
                        " missing from " + outPath);
        return kExitBadFile;
    }
    return kExitOk;
}

}  // namespace sr::cli
