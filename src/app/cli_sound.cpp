// `screenreel sound FILE [--section N] -o OUT.wav | -o -`: the section's WAV, as the player unpacks
// it, into a file or to standard output.

#include <ostream>

#include "app/cli_args.h"
#include "app/cli_common.h"
#include "app/cli_password.h"
#include "app/cli_progress.h"
#include "app/cli_subcommands.h"
#include "app/output_file.h"
#include "container/section.h"
#include "container/sound.h"

namespace sr::cli {

// Settles what can be refused from the arguments alone, opens the recording, then streams the WAV
// to one of two sinks. A file is committed only when the extraction has succeeded.
int runSound(const std::vector<std::string>& args, Io io) {
    ParsedArgs pa;
    std::string error;
    if (!parseArgs(args, {"--section", "-o", "--output"}, {"--password-stdin"}, pa, error) || pa.positional.size() != 1) {
        io.err << "screenreel sound: " << (error.empty() ? "expects one FILE" : error) << "\n" << kSoundUsage;
        return kExitUsage;
    }
    auto outPath = pa.value("-o");
    // -o wins when both spellings are given.
    if (!outPath) outPath = pa.value("--output");
    if (!outPath || outPath->empty()) {
        io.err << "screenreel sound: the output file is missing (-o OUT.wav, or -o - for standard output)\n"
               << kSoundUsage;
        return kExitUsage;
    }
    // Only the exact text "-" means standard output; a file of that name can be given as ./-
    // instead.
    const bool toStdout = *outPath == "-";
    // A WAV's bytes on a terminal are noise at best, and escape sequences the terminal obeys at worst.
    if (toStdout && io.outIsTerminal) {
        io.err << "screenreel sound: standard output is a terminal; redirect it to a file\n";
        return kExitBadFile;
    }
    const std::string& path = pa.positional[0];
    OpeningSteps steps;
    steps.command = "sound";
    if (!toStdout) steps.output = *outPath;
    // The sound is not scrambled, but the play password guards everything a recording holds: it is
    // asked for once the sound's head is known to be readable.
    std::optional<SoundHead> head;
    OpenedRecording opened;
    // Reads opened.file through the reference, so openRecording must have filled it before it
    // calls this. Besides checking, it leaves the sound's head in head for the progress maximum
    // below. The index counts from 0, the messages from 1.
    steps.checkRead = [&](std::int32_t index, const SectionPayload& section) {
        const std::string where = "section " + std::to_string(index + 1);
        if (!section.hasSound()) {
            reportError(io, path, where + " has no sound");
            return kExitBadFile;
        }
        auto read = readSoundHead(*opened.file.source, section);
        if (!read) {
            reportError(io, path, where + ": sound: " + read.error().message);
            return kExitBadFile;
        }
        head = *read;
        return kExitOk;
    };
    if (const int code = openRecording(path, pa, steps, io, opened); code != kExitOk) return code;
    const PlayerFile& file = opened.file;
    const SectionPayload& section = opened.payloads.front();
    const std::optional<FileIdentity>& input = opened.input;
    const std::string where = "section " + std::to_string(opened.sections.front() + 1);

    // Stays default-constructed and unused when the sound goes to standard output.
    OutputFile out;
    if (!toStdout) {
        auto created = OutputFile::create(*outPath, input);
        if (!created) {
            reportMessage(io, created.error().message);
            return kExitBadFile;
        }
        out = std::move(*created);
    }
    // Makes both sinks look alike to extractsound: the stream's failed state is turned into the
    // same kind of error Result that the file returns.
    auto write = [&](std::span<const std::uint8_t> bytes) -> Result<void> {
        if (!toStdout) return out.write(bytes);
        io.out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!io.out) return makeError("cannot write to standard output", ErrorKind::Io);
        return {};
    };
    ProgressLine progress(io.err, io.errIsTerminal, "sound");
    // With progressSteps of 9 the maximum is 10, and position 9 reports 10 of 10, which is 100%.
    // The dereference relies on checkRead having set head.
    const std::int32_t maximum = head->progressSteps + 1;
    auto result = extractsound(*file.source, section, write,
                               [&](std::int32_t position) { progress.update(position + 1, maximum); });
    progress.finish();
    // A file is left uncommitted on this return, but bytes already sent to standard output cannot
    // be taken back.
    if (!result) {
        reportError(io, path, where + ": sound: " + result.error().message);
        return kExitBadFile;
    }
    if (toStdout) {
        // Bytes may still sit in the stream's buffer, so a full disk or a closed pipe may show up
        // only at this flush.
        io.out.flush();
        if (!io.out) {
            io.err << "screenreel: cannot write to standard output\n";
            return kExitBadFile;
        }
        return kExitOk;
    }
    if (auto committed = out.commit(); !committed) {
        reportMessage(io, committed.error().message);
        return kExitBadFile;
    }
    return kExitOk;
}

}  // namespace sr::cli
