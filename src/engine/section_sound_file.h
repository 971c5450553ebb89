#pragma once
// A section's sound unpacked into a WAV file in a temporary directory: what the player plays from
// and what the export decodes. One routine for both, so that the room check (a small recording
// may claim a sound of gigabytes) and the removal of a half-written file hold for each.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "container/byte_source.h"
#include "container/section.h"
#include "container/sound.h"
#include "platform/temp_files.h"

namespace sr::engine {

// The step at which writing a sound file stopped: each caller says it in its own words.
enum class SoundFileStep {
    Head,    // the sound block's head cannot be read
    Room,    // the WAV the head claims does not fit into the temporary directory
    Create,  // the file cannot be created
    Unpack,  // unpacking failed (kind Inflate for a zlib stream), or a write did
    Close,   // the file could not be completed
};

struct SoundFileFailure {
    SoundFileStep step = SoundFileStep::Head;
    Error error;  // names the file or the defect
};

// Called with the number of progress steps once the file is created, before unpacking.
using SoundFileStart = std::function<void(std::int32_t steps)>;

struct SoundFileProgress {
    SoundFileStart start;
    SoundProgress step;
    std::function<void()> end;  // after the file is closed, whatever the outcome
};

// Writes the sound of `section` (which has one) as the WAV file `path`, asking `temp` for room
// first. The head is read before the file is created; the file is created even when the head
// cannot be read, and removed again, as it is whenever unpacking or closing fails: a file at
// `path` afterwards is a complete one. Listing `path` with `temp` is the caller's.
std::optional<SoundFileFailure> writeSectionSound(const ByteSource& file, const SectionPayload& section,
                                                  const std::string& path, const platform::TempFileStore& temp,
                                                  const SoundFileProgress& progress = {});

}  // namespace sr::engine
