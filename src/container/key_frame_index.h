#pragma once
// The key frames a section's seeks start from, checked against the frame records before any seek
// relies on them. The check walks the records' words (cursor part, block marker and rectangle,
// block size, terminator) as the frame reader lays them out, without decoding a block.

#include <cstdint>
#include <string>
#include <vector>

#include "container/byte_source.h"
#include "container/section.h"

namespace sr {

struct KeyFrameIndex {
    std::vector<KeyFrame> keyFrames;
    // Per key frame: its record's one block covers exactly the frame (0, 0, width, height), so the
    // frame step decodes it at the size a seek does and the two pictures agree. Frame 0 always.
    std::vector<bool> frameSizedBlock;
    // Why the section's own index was replaced by frame 0 alone; empty when it is used.
    std::string problem;
};

// The section's KeyFrameIndex when it is usable: at least one pair, decimal numbers, frame numbers
// and offsets ascending, frame 0 at offset 160 first, every frame inside the section and every
// offset at a record of that key frame inside the frame data (cursor part, one block, terminator
// -frame). Otherwise frame 0 alone, with the reason: every seek then starts at the beginning, which
// is slower but never reads outside the section.
KeyFrameIndex usableKeyFrames(const ByteSource& file, const SectionPayload& section);

}  // namespace sr
