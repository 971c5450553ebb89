#pragma once
// Decodes a WAV file, whatever its codec, into interleaved signed 16-bit samples at the file's own
// sample rate; mono stays mono, anything wider is mixed to stereo. Seeking is exact to the sample
// frame for every codec:
// - codecs of fixed-size blocks that decode on their own (PCM of any width, IMA and MS ADPCM,
//   GSM 6.10, ...): the block holding the sample is read from data start + block × block size,
//   and the samples before the wanted one are dropped;
// - MPEG audio (MP3 in WAV): the frame holding the sample is found in an index of frame offsets,
//   decoding starts a few frames earlier to refill the bit reservoir, and the samples before the
//   wanted one are dropped;
// - anything else: decoding starts from the beginning and drops the samples before the wanted one.
// None of these trusts the header's byte rate.
//
// Only the codings a recording's sound may have are decoded: PCM in its forms (unsigned 8-bit,
// signed 16, 24 and 32-bit, 32 and 64-bit float, A-law and mu-law), IMA and MS ADPCM, GSM 6.10 (in
// both packings) and MPEG audio layers 1 to 3. Any other coding is refused before a decoder of it
// runs on the file's bytes: FFmpeg's decoders for the many other WAV format tags (WMA, FLAC, ...)
// and for what its WAV reader takes for S/PDIF data inside PCM (AC-3, DTS, ...) stay out of reach.
// So do FFmpeg's protocols: its reader is handed the bytes by us and opens nothing itself.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"
#include "container/byte_source.h"
#include "platform/wav_file.h"

namespace sr::platform {

// Sample rates sound hardware plays. The rate sizes the output device's buffers, so a file's
// 2^31 - 1 would cost gigabytes; rates outside are refused.
inline constexpr int kMinSampleRate = 1000;
inline constexpr int kMaxSampleRate = 384000;

class WavDecoder {
public:
    // A WAV file (a regular file only), or WAV bytes held anywhere, `name` standing for them in
    // messages. Reads stay inside the bytes; nothing is allocated for more than they hold.
    static Result<std::unique_ptr<WavDecoder>> open(const std::string& path);
    static Result<std::unique_ptr<WavDecoder>> open(std::unique_ptr<const ByteSource> bytes, const std::string& name);
    ~WavDecoder();

    WavDecoder(const WavDecoder&) = delete;
    WavDecoder& operator=(const WavDecoder&) = delete;

    int sampleRate() const;  // output sample frames per second
    int channels() const;    // output channels: 1 or 2
    // Sample frames in the file as far as the header and the data tell without decoding; -1 when
    // unknown (a codec with neither fixed blocks nor a frame index, and no "fact" chunk).
    std::int64_t lengthFrames() const;
    const WavLayout& layout() const;

    // The next read starts at sample frame `frame` (from 0). A frame at or past the end leaves
    // nothing to read.
    Result<void> seek(std::int64_t frame);
    // Decodes up to `maxFrames` sample frames into `out` (room for maxFrames × channels() samples).
    // Answers the number written; 0 only at the end of the sound. A block the codec refuses is
    // passed over (with fixed blocks, as silence of its length, so that later samples keep their
    // place).
    Result<std::size_t> read(std::int16_t* out, std::size_t maxFrames);

    // While *flag is true, read returns at once with what it has (possibly nothing), instead of
    // decoding on; lets another thread stop a long decode, such as the skip to a far position of
    // a codec that must be decoded from the start.
    void setInterrupt(const std::atomic<bool>* flag);

    struct State;

private:
    explicit WavDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

}  // namespace sr::platform
