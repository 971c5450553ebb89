#pragma once
// What the subcommands share: opening a player file, naming its sections, the frame range, and
// making sure an output is never the input.

#include <cstdint>
#include <optional>
#include <string>

#include "app/cli.h"
#include "app/output_file.h"
#include "container/player_file.h"

namespace sr::cli {

struct ParsedArgs;

// Opens the player file and reads its container. A file that cannot be opened gives "screenreel:
// PATH: reason" on err; one that holds no recording (recognisePlayerFile) "screenreel: PATH is not
// a player file: no recording is appended to it", with the technical reason after it when
// `explain`.
bool openOrReport(const std::string& path, Io& io, PlayerFile& out, bool explain = false);

// Reads the --section option (from 1, as the player's sections menu counts; default 1) against the
// file's section count. A wrong value is a usage error, reported.
bool sectionOption(const ParsedArgs& args, const ContainerInfo& container, const std::string& command, Io& io,
                   std::int32_t& index0);

// Reads --from A and --to B (frames counted from 1, both included; `to` 0 when absent). On a
// wrong value writes "screenreel COMMAND: ..." to err and answers false (a usage error).
bool frameRangeOptions(const ParsedArgs& args, const std::string& command, Io& io, std::int64_t& from,
                       std::int64_t& to);

// Checks a frame range against a section of `count` frames; the message names what is wrong
// ("--from 30 is past the last frame, 20", ...) or is empty when the range fits.
std::string frameRangeProblem(std::int64_t from, std::int64_t to, std::int64_t count);

// The input's identity, taken before any work; when `output` names the same file (through a link
// or another spelling of the path), reports it and answers false.
bool outputIsNotInput(const std::string& inputPath, const std::string& outputPath, Io& io,
                      std::optional<FileIdentity>& input);

// "screenreel: PATH: message" on err; text from the file or the user shown with its control
// characters escaped, as everything the subcommands write to the terminal.
void reportError(Io& io, const std::string& path, const std::string& message);
// "screenreel: message" on err, escaped the same way.
void reportMessage(Io& io, const std::string& message);

// `export`'s --crf and --preset, checked: false with `error` saying what a value that the encoder
// cannot take should be. Unset options stay unset.
struct EncoderOptions {
    std::optional<int> crf;
    std::optional<std::string> preset;
};
bool encoderOptions(const ParsedArgs& args, EncoderOptions& out, std::string& error);

// "1 block" / "3 blocks".
std::string countText(std::int64_t n, const std::string& singular, const std::string& plural);

}  // namespace sr::cli
