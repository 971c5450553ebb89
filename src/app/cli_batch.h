#pragma once
// `screenreel export` over many recordings: a folder walk (or a list of files) into an output
// folder, several exports at once, one progress line, a JSON Lines report, and runs that pick up
// where an earlier one stopped. Each recording is exported by a child process running this same
// program's one-file `export` (/proc/self/exe): a recording that crashes the decoder or the encoder
// fails alone, each job's memory is returned when it ends, and Ctrl-C or SIGTERM reaches a process
// whose own cleanup removes its temporary file.
//
// The same jobs can be listed (`--list`, one JSON line each) and run one at a time (`--job LINE`),
// so that a batch engine (GNU parallel, a Slurm array, a Kubernetes indexed Job) spreads them over
// machines; each job appends its report line itself.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/cli.h"

namespace sr::cli {

struct ParsedArgs;

// The name of the report in the output folder.
inline constexpr const char* kBatchReportName = "screenreel-export.jsonl";

// One recording to convert.
struct BatchJob {
    std::string source;   // absolute path of the player file
    std::string output;   // absolute path of its video
    std::string report;   // absolute path of the report it appends to
    std::vector<std::string> options;  // the export's options (--crf Q, --preset P, --clicks, --time, --sheet)
};

// Whether these arguments ask for the many-recording form: --list, --job, --jobs, --sheet or
// --stop-on-error; several inputs with -o naming a folder (or a name without a video extension);
// or one input that is a folder, or given with -o ending in '/'.
bool wantsBatchExport(const ParsedArgs& args);

// The many-recording form; `args` as parsed by runExport with the batch options allowed.
int runBatchExport(const ParsedArgs& args, Io io);

// The output names of `sources` (paths relative to their input: "a/lesson.exe"), in order: the
// relative path with the extension replaced by .mp4; when that name is taken by an earlier source,
// the whole file name with .mp4 added ("a/lesson.exe.mp4"); when that is taken too, "-2", "-3", ...
// before .mp4 ("a/lesson.exe-2.mp4").
std::vector<std::string> batchOutputNames(const std::vector<std::string>& sources);

// A job as its JSON line, and back; nullopt for a line that is not a job.
std::string jobLine(const BatchJob& job);
std::optional<BatchJob> parseJobLine(const std::string& line, std::string& error);

}  // namespace sr::cli
