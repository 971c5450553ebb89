#pragma once
// Where each MPEG audio frame (layer 1, 2 or 3) of a WAV data chunk starts. Every frame decodes to
// the same number of samples, so the index turns a sample position into a frame exactly, without
// the header's byte rate and without decoding what lies before.

#include <cstdint>
#include <string>
#include <vector>

#include "container/byte_source.h"

namespace sr::platform {

struct MpegFrame {
    std::int64_t offset = 0;  // file offset
    std::int32_t size = 0;    // bytes
};

struct MpegFrameIndex {
    std::vector<MpegFrame> frames;
    int samplesPerFrame = 0;
    int sampleRate = 0;
    int channels = 0;
};

struct MpegHeader {
    int version = 0;  // 1 (MPEG-1), 2 (MPEG-2) or 25 (MPEG-2.5)
    int layer = 0;    // 1, 2 or 3
    int sampleRate = 0;
    int channels = 0;
    int samplesPerFrame = 0;
    int frameSize = 0;  // bytes, header included
};

// Decodes a 4-byte frame header; false for anything that is not a usable one (no sync, reserved
// values, free-format bit rate).
bool parseMpegHeader(const unsigned char* p, MpegHeader& header);

// Walks the frames of [dataOffset, dataOffset + dataSize) from the first header found. Bytes that
// are no frame (padding, junk) are passed over until the next header with the first frame's
// version, layer and sample rate. An empty index when no frame is found or the file cannot be read.
MpegFrameIndex indexMpegFrames(const std::string& path, std::int64_t dataOffset, std::int64_t dataSize);
MpegFrameIndex indexMpegFrames(const ByteSource& bytes, std::int64_t dataOffset, std::int64_t dataSize);

}  // namespace sr::platform
