#pragma once
// What the subcommands share: opening a player file, naming its sections, the frame range, and
// making sure an output is never the input.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/cli.h"
#include "app/output_file.h"
#include "container/block_codec.h"
#include "container/player_file.h"
#include "container/section.h"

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

// The opening the subcommands share once their own options are read: the output checked not to be
// the input, the file opened and recognised, --section read, the chosen sections read and the
// recording unlocked (a password asked for as --password-stdin says), in that order, each step
// reporting its own failure. A subcommand leaves out the steps it does not take, and checks what it
// needs between them through the two hooks.
struct OpeningSteps {
    std::string command;                // names the subcommand in usage errors: "sound"
    std::optional<std::string> output;  // a file that must not be the input
    bool explain = false;               // as openOrReport's
    bool allSectionsByDefault = false;  // without --section: every section (else section 1)
    bool readSections = true;
    bool unlock = true;
    // The sections chosen, before any is read; and each section read, before the recording is
    // unlocked. kExitOk goes on; any other exit code ends the opening with it (reported by the hook).
    std::function<int(const std::vector<std::int32_t>& sections)> checkChosen;
    std::function<int(std::int32_t index, const SectionPayload& section)> checkRead;
};

struct OpenedRecording {
    PlayerFile file;
    std::optional<FileIdentity> input;     // taken before the file was opened
    std::vector<std::int32_t> sections;    // the chosen ones, from 0, in order
    std::vector<SectionPayload> payloads;  // the same sections, when read
    std::optional<BlockAccess> access;     // when unlocked
};

// kExitOk with `out` filled, or the exit code of the step that failed, already reported.
int openRecording(const std::string& path, const ParsedArgs& args, const OpeningSteps& steps, Io& io,
                  OpenedRecording& out);

// "screenreel: PATH: message" on err; text from the file or the user shown with its control
// characters escaped, as everything the subcommands write to the terminal.
void reportError(Io& io, const std::string& path, const std::string& message);
// "screenreel: message" on err, escaped the same way.
void reportMessage(Io& io, const std::string& message);

// The problems a command meets in a file and goes on past (a block, a cursor shape or a sound that
// cannot be decoded), reported on err as reportError does: the first kShown each on a line of its
// own, the rest only counted, and one line more for them at the end ("... and 99991 more
// problems"). A damaged file can hold a problem every few bytes; what it makes a command print
// stays a few lines whatever its size. The subcommands report such problems through this class
// only.
class ProblemLines {
public:
    static constexpr std::int64_t kShown = 10;

    ProblemLines(Io& io, std::string path) : io_(io), path_(std::move(path)) {}
    ~ProblemLines() { finish(); }
    ProblemLines(const ProblemLines&) = delete;
    ProblemLines& operator=(const ProblemLines&) = delete;

    // Whether the next problem reported gets a line of its own: a progress line is ended before
    // such a line, not for every problem counted.
    bool willShowNext() const { return count_ < kShown; }
    void report(const std::string& message);
    // The line for the problems not shown, when there were any; once. Call it before the command's
    // last word on the file; the destructor calls it otherwise.
    void finish();

private:
    Io& io_;
    std::string path_;
    std::int64_t count_ = 0;
    bool finished_ = false;
};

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
