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

struct BatchPlan {
    std::vector<PlannedJob> jobs;
    std::int64_t otherFiles = 0;  // files that hold no recording
};

// The facts of the player file at `path`; nullopt when it cannot be read or holds no recording
// (`why` says which).
std::optional<RecordingFacts> recordingFacts(const std::string& path, std::string& why);

// Walks `inputs` (folders, recursively, in the order of their paths; and files) and plans a job for
// every player file among them, to `outdir`. Fails, naming the input, when an input does not exist
// or is the output folder itself.
bool planBatch(const std::vector<std::string>& inputs, const std::string& outdir,
               const std::vector<std::string>& options, BatchPlan& plan, std::string& error);

}  // namespace sr::cli
