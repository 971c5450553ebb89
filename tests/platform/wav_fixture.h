#pragma once
// WAV files for the platform tests: PCM written byte by byte, and compressed codecs written
// through FFmpeg's own encoders and WAV muxer, from a signal the tests know.

#include <cstdint>
#include <string>
#include <vector>

namespace sr::test {

// A directory of the test's own under /tmp, removed with everything in it.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Interleaved 16-bit noise, smoothed a little and swelling in bursts of irregular length: every
// stretch of a few milliseconds looks like no other, so a misplaced seek shows, also through a
// lossy codec. No sample is 0.
std::vector<std::int16_t> burstNoise(std::size_t frames, int channels, std::uint32_t seed = 1);

enum class PcmEncoding { U8, S16, S24, S32, Float32, S16Extensible };

// What a decoder gives back for `samples` written in `encoding`: the same samples, except for
// 8-bit PCM, which keeps only their high bytes.
std::vector<std::int16_t> pcmRoundTrip(const std::vector<std::int16_t>& samples, PcmEncoding encoding);

struct WavHeaderOverrides {
    std::int64_t dataSize = -1;  // what the data chunk's size field says; -1: the true size
    std::int64_t byteRate = -1;  // what the fmt chunk's byte-rate field says; -1: the true value
};

void writePcmWav(const std::string& path, const std::vector<std::int16_t>& samples, int channels, int rate,
                 PcmEncoding encoding, WavHeaderOverrides overrides = {});

// Encodes with the FFmpeg encoder `encoder` ("adpcm_ima_wav", "adpcm_ms", "libgsm_ms",
// "libmp3lame", ...) into a WAV file. Input shorter than a codec frame at the end is padded with
// silence.
void encodeWav(const std::string& path, const std::string& encoder, const std::vector<std::int16_t>& samples,
               int channels, int rate, std::int64_t bitRate = 0);

// A 16-bit stereo PCM WAV whose samples are AC-3 frames in S/PDIF bursts (IEC 61937), as a
// digital output would carry them: PCM by its header, AC-3 to a reader that looks inside.
void writeSpdifAc3Wav(const std::string& path, const std::vector<std::int16_t>& samples, int rate);

// Rewrites the 32-bit little-endian field at `offset` of the fmt chunk (from the chunk's body).
void patchFmtField(const std::string& path, int offset, std::uint32_t value);

std::vector<std::uint8_t> readFileBytes(const std::string& path);

}  // namespace sr::test
