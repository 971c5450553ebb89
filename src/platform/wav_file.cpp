/*
 * Walks the chunks of a RIFF WAVE file from byte 12 and gathers the format fields, the "fact"
 * sample count and the place of the sample data into one WavLayout. The path overload opens the
 * file and hands it to the ByteSource overload, which does the parsing. The walk ends at the first
 * data chunk, so a "fact" chunk after it is not seen, and a fmt chunk has to come before it.
 */
#include "platform/wav_file.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace sr::platform {
namespace {

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened before its shift: a top byte of 0x80 or more, shifted by 24 as an int,
// would run into the sign bit.
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

Result<WavLayout> readWavLayout(const std::string& path) {
    const auto file = SR_TRY(FileSource::open(path));
    return readWavLayout(*file, path);
}

Result<WavLayout> readWavLayout(const ByteSource& bytes, const std::string& name) {
    const std::int64_t fileSize = bytes.size();
    // Reads [pos, pos + out.size()) when all of it is there.
    auto read = [&](std::int64_t pos, std::span<unsigned char> out) {
        return pos >= 0 && pos + static_cast<std::int64_t>(out.size()) <= fileSize && bytes.readAt(pos, out);
    };

    unsigned char riff[12];
    if (!read(0, riff) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return makeError(name + " is not a RIFF WAVE file");
    }

    WavLayout layout;
    bool haveFormat = false;
    std::int64_t pos = 12;
    for (;;) {
        unsigned char head[8];
        if (!read(pos, head)) return makeError(name + " has no data chunk");
        // Held in 64 bits, so that adding a size near 4 GiB to a position cannot wrap.
        const std::int64_t size = le32(head + 4);
        const std::int64_t body = pos + 8;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            unsigned char fmt[40] = {};
            if (size < 16) return makeError(name + ": fmt chunk of " + std::to_string(size) + " bytes, 16 needed");
            // Longer chunks are cut to the buffer; a plain 16-byte one gives want = 16, which
            // keeps the sub-format at bytes 24 and 25 from being looked at.
            const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(size, sizeof fmt));
            if (!read(body, std::span(fmt, want))) return makeError(name + ": fmt chunk cut short");
            layout.formatTag = le16(fmt);
            layout.channels = le16(fmt + 2);
            layout.sampleRate = le32(fmt + 4);
            layout.byteRate = le32(fmt + 8);
            layout.blockAlign = le16(fmt + 12);
            layout.bitsPerSample = le16(fmt + 14);
            // WAVEFORMATEXTENSIBLE: cbSize 22, then valid bits, channel mask, and the sub-format GUID
            // whose first two bytes are the plain format tag.
            if (layout.formatTag == kWaveFormatExtensible && want >= 26 && le16(fmt + 16) >= 22) {
                layout.formatTag = le16(fmt + 24);
            }
            if (layout.channels == 0 || layout.sampleRate == 0) {
                return makeError(name + ": fmt chunk gives " + std::to_string(layout.channels) + " channels at " +
                                 std::to_string(layout.sampleRate) + " Hz");
            }
            haveFormat = true;
        } else if (std::memcmp(head, "fact", 4) == 0 && size >= 4) {
            unsigned char fact[4];
            if (read(body, fact)) layout.factSamples = le32(fact);
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (!haveFormat) return makeError(name + " has its data chunk before any fmt chunk");
            layout.dataOffset = body;
            const std::int64_t available = fileSize - body;
            // With the body at 44 in a file of 1000 bytes, a size of 0 or 5000 gives 956.
            layout.dataSize = (size == 0 || size > available) ? available : size;
            return layout;
        }
        // A body at 20 with size 5 puts the next chunk at 26. Each step advances by at least the 8
        // header bytes, so the loop ends at a data chunk or a failed read.
        pos = body + size + (size & 1);  // chunks are padded to even sizes
    }
}

}  // namespace sr::platform
