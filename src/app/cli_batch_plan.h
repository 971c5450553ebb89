#pragma once
// What a many-recording export is to do: its jobs, found by walking the inputs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/cli_batch.h"

namespace sr::cli {

// Read from a recording's headers: for the report and the progress line.
struct RecordingFacts {
    std::int32_t sections = 0;
    std::int64_t frames = 0;
    std::int64_t durationMs = 0;
    bool isProtected = false;  // a play password guards its pictures
};

struct PlannedJob {
    BatchJob job;
    RecordingFacts facts;
};

// A file or folder the walk could not take: it goes into the summary and the report as failed.
struct WalkFailure {
    std::string path;  // bytes
    std::string error;
};

struct BatchPlan {
    std::vector<PlannedJob> jobs;
    std::int64_t otherFiles = 0;    // files that hold no recording
    std::int64_t linksOutside = 0;  // file links leading out of their input, not followed
    std::vector<WalkFailure> failures;
};

// Folders deeper than this below an input are not walked (and reported): a tree of ten thousand
// nested folders is a trap, not an archive.
inline constexpr int kMaxWalkDepth = 256;

// The facts of the player file at `path` (bytes), opened without blocking (a FIFO put there is
// refused, never waited on); nullopt when it cannot be read or holds no recording. `why` says
// which; `unreadable` tells a file that could not be read (a failure) from one that is no
// recording (another file).
std::optional<RecordingFacts> recordingFacts(const std::string& path, std::string& why, bool* unreadable = nullptr);

// Walks `inputs` (folders, recursively through descriptors, in the order of their paths; and
// files) and plans a job for every player file among them, to `outdir`. A file link inside a
// folder is followed only when it leads to a file inside that input; folder links are not
// followed. Fails, naming the input, when an input does not exist or is the output folder itself,
// or when an output (or contact sheet, with `sheets`) would land on a planned source.
bool planBatch(const std::vector<std::string>& inputs, const std::string& outdir,
               const std::vector<std::string>& options, BatchPlan& plan, std::string& error);

}  // namespace sr::cli
