// `screenreel sound FILE [--section N] -o OUT.wav`: the section's WAV, as the player unpacks it.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "app/cli_args.h"
#include "app/cli_common.h"
#include "app/cli_progress.h"
#include "app/cli_subcommands.h"
#include "app/output_file.h"
#include "container/section.h"
#include "container/sound.h"

namespace sr::cli {

int runSound(const std::vector<std::string>& args, Io io) {
    ParsedArgs pa;
    std::string error;
    if (!parseArgs(args, {"--section", "-o", "--output"}, {}, pa, error) || pa.positional.size() != 1) {
        io.err << "screenreel sound: " << (error.empty() ? "expects one FILE" : error) << "\n" << kSoundUsage;
        return kExitUsage;
    }
    auto outPath = pa.value("-o");
    if (!outPath) outPath = pa.value("--output");
    if (!outPath || outPath->empty()) {
        io.err << "screenreel sound: the output file is missing (-o OUT.wav)\n" << kSoundUsage;
        return kExitUsage;
    }
    const std::string& path = pa.positional[0];
    OpenedFile file;
    if (!openPlayerFile(path, io, file)) return kExitBadFile;
    auto sectionText = pa.value("--section");
    std::int32_t index = 0;
    if (!sectionOption(sectionText ? &*sectionText : nullptr, file.container, path, io, index)) return kExitBadFile;

    const std::string where = "section " + std::to_string(index + 1);
    auto section = readSection(*file.source, file.container.sections[static_cast<std::size_t>(index)].range);
    if (!section) {
        reportError(io, path, where + ": " + section.error().message);
        return kExitBadFile;
    }
    if (!section->hasSound()) {
        reportError(io, path, where + " has no sound");
        return kExitBadFile;
    }
    auto head = readSoundHead(*file.source, *section);
    if (!head) {
        reportError(io, path, where + ": sound: " + head.error().message);
        return kExitBadFile;
    }

    OutputFile out;
    if (auto opened = out.open(*outPath); !opened) {
        io.err << "screenreel: " << opened.error().message << '\n';
        return kExitBadFile;
    }
    ProgressBar bar(io.err, io.errIsTerminal, "sound");
    const std::int32_t maximum = head->progressSteps + 1;
    auto result = extractsound(
        *file.source, *section, [&](std::span<const std::uint8_t> bytes) { return out.write(bytes); },
        [&](std::int32_t position) { bar.update(position + 1, maximum); });
    bar.finish();
    if (!result) {
        reportError(io, path, where + ": sound: " + result.error().message);
        return kExitBadFile;
    }
    if (auto committed = out.commit(); !committed) {
        io.err << "screenreel: " << committed.error().message << '\n';
        return kExitBadFile;
    }
    return kExitOk;
}

}  // namespace sr::cli
