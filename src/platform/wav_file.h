#pragma once
// The RIFF layout of a WAV file: its format fields and where its sample data lie. Read by us rather
// than taken from the decoder library, because seeking needs the exact data offset and the block
// geometry, and must not depend on the header's byte rate, which some writers get wrong.

#include <cstdint>
#include <string>

#include "base/result.h"
#include "container/byte_source.h"

namespace sr::platform {

inline constexpr std::uint16_t kWaveFormatPcm = 0x0001;
inline constexpr std::uint16_t kWaveFormatMsAdpcm = 0x0002;
inline constexpr std::uint16_t kWaveFormatFloat = 0x0003;
inline constexpr std::uint16_t kWaveFormatImaAdpcm = 0x0011;
inline constexpr std::uint16_t kWaveFormatGsm610 = 0x0031;
inline constexpr std::uint16_t kWaveFormatMpeg = 0x0050;       // MPEG-1 layer 1 or 2
inline constexpr std::uint16_t kWaveFormatMpegLayer3 = 0x0055;
inline constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;

struct WavLayout {
    std::uint16_t formatTag = 0;  // for WAVE_FORMAT_EXTENSIBLE, the tag of its sub-format
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;    // sample frames per second
    std::uint32_t byteRate = 0;      // as written; informative only
    std::uint16_t blockAlign = 0;    // bytes per codec block (per sample frame for PCM)
    std::uint16_t bitsPerSample = 0;
    std::int64_t dataOffset = 0;     // file offset of the first byte of the data chunk's body
    std::int64_t dataSize = 0;       // bytes of sample data, cut to what the file holds
    std::int64_t factSamples = -1;   // sample frames from a "fact" chunk, -1 without one
};

// Reads the chunks up to the data chunk. A data size of 0 or one running past the end of the file
// (left so by writers that stream) means "up to the end of the file".
Result<WavLayout> readWavLayout(const std::string& path);
// The same of WAV bytes anywhere; `name` stands for them in messages.
Result<WavLayout> readWavLayout(const ByteSource& bytes, const std::string& name);

}  // namespace sr::platform
