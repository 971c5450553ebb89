/*
 * Turns four header bytes into a frame's format and byte length, then steps from frame to frame by
 * that length, noting file offsets. The path overload opens the file and passes it to the
 * ByteSource overload, which does the walk, reading through a sliding window and having
 * parseMpegHeader judge each position. The first accepted frame fixes the version, layer and
 * sample rate that later ones must share.
 */
#include "platform/mpeg_frames.h"

#include <algorithm>

namespace sr::platform {
namespace {

// kbit/s by [MPEG-1 ? 0 : 1][layer - 1][index]
constexpr int kBitRates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
constexpr int kSampleRates[3] = {44100, 48000, 32000};  // MPEG-1; halved for 2, quartered for 2.5

}  // namespace

// Reads p[0] to p[3], so the caller must have four bytes there. When the sync or a reserved value
// fails, h keeps its old contents.
bool parseMpegHeader(const unsigned char* p, MpegHeader& h) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int versionBits = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int bitRateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3) {
        return false;
    }
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    // The layer bits count downwards: 3 means layer 1, and 1 means layer 3.
    h.layer = 4 - layerBits;
    h.sampleRate = kSampleRates[rateIndex] / (h.version == 1 ? 1 : h.version == 2 ? 2 : 4);
    h.channels = ((p[3] >> 6) & 3) == 3 ? 1 : 2;
    const int bitRate = kBitRates[h.version == 1 ? 0 : 1][h.layer - 1][bitRateIndex] * 1000;
    const int padding = (p[2] >> 1) & 1;
    if (h.layer == 1) {
        h.samplesPerFrame = 384;
        // Layer 1 sizes go in 4-byte steps, so the division must round down before the
        // multiplication by 4.
        h.frameSize = (12 * bitRate / h.sampleRate + padding) * 4;
    } else if (h.layer == 2 || h.version == 1) {
        h.samplesPerFrame = 1152;
        // The header FF FB 90 00 is layer 3 at 128000 bit/s and 44100 Hz: 144 * 128000 / 44100
        // gives 417, or 418 with the padding bit set.
        h.frameSize = 144 * bitRate / h.sampleRate + padding;
    } else {
        h.samplesPerFrame = 576;  // layer 3 of MPEG-2 and 2.5: one granule per frame
        h.frameSize = 72 * bitRate / h.sampleRate + padding;
    }
    return h.frameSize > 4;
}

MpegFrameIndex indexMpegFrames(const std::string& path, std::int64_t dataOffset, std::int64_t dataSize) {
    const auto file = FileSource::open(path);
    if (!file) return {};
    return indexMpegFrames(**file, dataOffset, dataSize);
}

MpegFrameIndex indexMpegFrames(const ByteSource& bytes, std::int64_t dataOffset, std::int64_t dataSize) {
    MpegFrameIndex index;
    // Only what the bytes hold is walked.
    dataSize = std::clamp<std::int64_t>(dataSize, 0, std::max<std::int64_t>(bytes.size() - dataOffset, 0));

    // A window of the data chunk, moved forward as the walk goes; frames are at most 2881 bytes.
    constexpr std::int64_t kWindow = 1 << 20;
    std::vector<unsigned char> window;
    std::int64_t windowStart = 0;
    auto bytesAt = [&](std::int64_t pos) -> const unsigned char* {
        // The window starts empty, so the first call loads it. A refill begins at pos itself,
        // whether that lies ahead of the window or behind it.
        if (pos < windowStart || pos + 4 > windowStart + static_cast<std::int64_t>(window.size())) {
            const std::int64_t length = std::min(kWindow, dataSize - pos);
            if (length < 4) return nullptr;
            window.resize(static_cast<std::size_t>(length));
            if (!bytes.readAt(dataOffset + pos, window)) return nullptr;
            windowStart = pos;
        }
        return window.data() + (pos - windowStart);
    };

    MpegHeader first;
    std::int64_t pos = 0;
    while (pos + 4 <= dataSize) {
        const unsigned char* p = bytesAt(pos);
        if (p == nullptr) break;
        MpegHeader h;
        // A frame cut off by the end of the data is not indexed. Bit rate and channels may differ
        // between frames.
        bool usable = parseMpegHeader(p, h) && pos + h.frameSize <= dataSize &&
                            (index.frames.empty() || (h.version == first.version && h.layer == first.layer &&
                                                      h.sampleRate == first.sampleRate));
        if (usable && index.frames.empty() && pos + h.frameSize + 4 <= dataSize) {
            // The first frame must be followed by a like one: a sync pattern in junk is not a frame.
            MpegHeader next;
            // This call may refill the window and leave p dangling; from here on only the copy in
            // h is used.
            const unsigned char* q = bytesAt(pos + h.frameSize);
            usable = q != nullptr && parseMpegHeader(q, next) && next.version == h.version &&
                     next.layer == h.layer && next.sampleRate == h.sampleRate;
            bytesAt(pos);  // the window may have moved
        }
        if (!usable) {
            // Frames need no alignment, so the search resumes at the very next byte.
            ++pos;
            continue;
        }
        if (index.frames.empty()) first = h;
        index.frames.push_back({dataOffset + pos, h.frameSize});
        pos += h.frameSize;
    }
    if (!index.frames.empty()) {
        index.samplesPerFrame = first.samplesPerFrame;
        index.sampleRate = first.sampleRate;
        index.channels = first.channels;
    }
    return index;
}

}  // namespace sr::platform
