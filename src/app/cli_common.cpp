/*
 * Takes a subcommand from a path and its parsed options to an opened, checked and unlocked
 * recording, and words the errors met on the way. openRecording drives the other steps in a fixed
 * order and gathers their results in one OpenedRecording, while the failing step writes its own
 * message, so callers just pass the exit code on. A frame range is checked twice: against itself
 * as soon as the options are read, and against a section once its frame count is known.
 */
#include "app/cli_common.h"

#include <cstdint>
#include <ostream>

#include "app/cli_args.h"
#include "app/cli_password.h"
#include "base/utf8_text.h"
#include "container/section.h"
#include "engine/export_plan.h"

namespace sr::cli {

bool frameRangeOptions(const ParsedArgs& args, const std::string& command, Io& io, std::int64_t& from,
                       std::int64_t& to) {
    // The defaults come first because parseInt is called only for an option that was given.
    from = 1;
    to = 0;
    if (auto text = args.value("--from"); text && !parseInt(*text, 1, INT32_MAX, from)) {
        io.err << "screenreel " << command << ": --from takes a frame number from 1\n";
        return false;
    }
    if (auto text = args.value("--to"); text && !parseInt(*text, 1, INT32_MAX, to)) {
        io.err << "screenreel " << command << ": --to takes a frame number from 1\n";
        return false;
    }
    // Zero stands for no end and must not be compared. --from 5 --to 5 passes as a single frame;
    // --from 5 --to 4 is refused.
    if (to != 0 && to < from) {
        io.err << "screenreel " << command << ": --to is before --from\n";
        return false;
    }
    return true;
}

// A `to` of 0 passes, as does a `from` of 0. When both ends lie past the last frame, only --from
// is named.
std::string frameRangeProblem(std::int64_t from, std::int64_t to, std::int64_t count) {
    const std::string last = "the last frame is " + std::to_string(count);
    if (from > count) return "--from " + std::to_string(from) + " is past the end: " + last;
    if (to > count) return "--to " + std::to_string(to) + " is past the end: " + last;
    return {};
}

void reportError(Io& io, const std::string& path, const std::string& message) {
    io.err << "screenreel: " << shownText(path) << ": " << shownText(message) << '\n';
}

void reportMessage(Io& io, const std::string& message) { io.err << "screenreel: " << shownText(message) << '\n'; }

bool openOrReport(const std::string& path, Io& io, PlayerFile& out, bool explain) {
    auto opened = openPlayerFile(path);
    if (!opened && opened.error().kind == ErrorKind::Io) {
        // The operating system's errors name the path already.
        io.err << "screenreel: " << shownText(opened.error().message) << '\n';
        return false;
    }
    // Before anything else (a password above all): does the file hold a recording at all?
    auto recognised = opened ? recognisePlayerFile(*opened->source) : Result<ContainerInfo>(opened.error());
    // An open that failed for a reason other than Io arrives here too, carrying its error, and is
    // reported like a file without a recording.
    if (!recognised) {
        io.err << "screenreel: " << shownText(notAPlayerFileText(path));
        if (explain) io.err << " (" << shownText(recognised.error().message) << ")";
        io.err << '\n';
        return false;
    }
    // `out` is written only on success; on failure the caller's object stays as it was.
    out = std::move(*opened);
    return true;
}

// Steps fill `out` as they go, so after a failure it may be half filled: use it only on kExitOk.
int openRecording(const std::string& path, const ParsedArgs& args, const OpeningSteps& steps, Io& io,
                  OpenedRecording& out) {
    if (steps.output) {
        // This call also stores the input's identity; the other branch has to take it itself.
        if (!outputIsNotInput(path, *steps.output, io, out.input)) return kExitBadFile;
    } else {
        out.input = identityOf(path);
    }
    if (!openOrReport(path, io, out.file, steps.explain)) return kExitBadFile;

    // Refers into out.file, which therefore must not be replaced until the function ends.
    const ContainerInfo& container = out.file.container;
    out.sections.clear();
    // --section wins over allSectionsByDefault. Without it, a file of three sections gives 0, 1,
    // 2.
    if (args.value("--section") || !steps.allSectionsByDefault) {
        std::int32_t index = 0;
        if (!sectionOption(args, container, steps.command, io, index)) return kExitUsage;
        out.sections.push_back(index);
    } else {
        for (std::int32_t i = 0; i < container.sectionCount; ++i) out.sections.push_back(i);
    }
    // The hooks are optional, and calling an empty std::function throws.
    if (steps.checkChosen) {
        if (const int code = steps.checkChosen(out.sections); code != kExitOk) return code;
    }

    out.payloads.clear();
    if (steps.readSections) {
        for (const std::int32_t index : out.sections) {
            auto payload = readSection(*out.file.source, container.sections[static_cast<std::size_t>(index)].range);
            if (!payload) {
                reportError(io, path, "section " + std::to_string(index + 1) + ": " + payload.error().message);
                return kExitBadFile;
            }
            // The hook sees the payload before it is moved into the list. One is added per chosen
            // section, so payloads[i] belongs to sections[i].
            if (steps.checkRead) {
                if (const int code = steps.checkRead(index, *payload); code != kExitOk) return code;
            }
            out.payloads.push_back(std::move(*payload));
        }
    }
    // Last, so that a password is asked for only when all the earlier checks have passed.
    if (steps.unlock) {
        out.access = unlockRecording(container, args.has("--password-stdin"), io, path);
        if (!out.access) return kExitBadFile;
    }
    return kExitOk;
}

bool sectionOption(const ParsedArgs& args, const ContainerInfo& container, const std::string& command, Io& io,
                   std::int32_t& index0) {
    index0 = 0;
    auto text = args.value("--section");
    if (!text) return true;
    std::int64_t n = 0;
    if (!parseInt(*text, 1, INT32_MAX, n)) {
        io.err << "screenreel " << command << ": --section takes a section number from 1\n";
        return false;
    }
    // With three sections, --section 3 gives index 2 and --section 4 is refused.
    if (n > container.sectionCount) {
        io.err << "screenreel " << command << ": " << engine::noSectionText(n, container.sectionCount) << '\n';
        return false;
    }
    index0 = static_cast<std::int32_t>(n - 1);
    return true;
}

bool outputIsNotInput(const std::string& inputPath, const std::string& outputPath, Io& io,
                      std::optional<FileIdentity>& input) {
    input = identityOf(inputPath);
    // An input without an identity passes here, leaving the error to the step that opens it. An
    // output without one differs from the input's and passes as well.
    if (!input || identityOf(outputPath) != input) return true;
    io.err << "screenreel: cannot write " << outputPath << ": it is the input file " << inputPath
           << " (choose another output)\n";
    return false;
}

void ProblemLines::report(const std::string& message) {
    // The count goes on past kShown, since finish() needs the total.
    if (count_++ < kShown) reportError(io_, path_, message);
}

// The flag keeps the destructor from repeating the line after an explicit call. Twelve problems
// give ten lines and "... and 2 more problems".
void ProblemLines::finish() {
    if (finished_) return;
    finished_ = true;
    if (count_ > kShown)
        reportError(io_, path_, "... and " + countText(count_ - kShown, "more problem", "more problems"));
}

std::string countText(std::int64_t n, const std::string& singular, const std::string& plural) {
    return std::to_string(n) + " " + (n == 1 ? singular : plural);
}

}  // namespace sr::cli
