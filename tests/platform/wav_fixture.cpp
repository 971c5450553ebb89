/*
 * Builds audio files and sample data for tests and cleans up after them. Noise made from a seed
 * goes either to a hand-written PCM WAV writer, whose header fields can be overridden, or through
 * an FFmpeg encoder and muxer. The AC-3 case chains both paths: FFmpeg writes a temporary burst
 * file, whose bytes are read back and stored as ordinary 16-bit stereo samples. A finished file
 * can then have its format chunk patched in place. Setup errors that are detected surface as
 * std::runtime_error.
 */
#include "platform/wav_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace sr::test {
namespace {

void fail(const std::string& what) { throw std::runtime_error(what); }

// Appends the low 16 bits of v, least significant byte first, and drops the rest; 0x1234 becomes
// 34 12. put32 builds on this by sending the low half first, so the byte order does not depend on
// the host.
void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// Copies exactly four characters without a terminator, so the tag must have at least four, as in
// "fmt " with its trailing space.
void putTag(std::vector<std::uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

}  // namespace

ScratchDir::ScratchDir() {
    std::string pattern = "/tmp/sr-platform-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in the buffer itself, so the pattern must be writable and holds
    // the real directory name only after the call.
    if (mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // The error_code overload reports failure through its argument; the throwing one could let an
    // exception escape from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Returns interleaved samples that depend only on the arguments, so a test can regenerate the same
// signal from the same seed. The filter state has two slots, so channels may be at most 2.
std::vector<std::int16_t> burstNoise(std::size_t frames, int channels, std::uint32_t seed) {
    std::vector<std::int16_t> out(frames * channels);
    // The generator below is a xorshift, which would stay at zero forever once its state is zero;
    // the + 1 makes seed 0 start from 1.
    std::uint32_t state = seed * 2654435761u + 1;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    double smooth[2] = {0, 0};
    double envelope = 0.5;
    std::size_t burstLeft = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        // burstLeft starts at 0, so the first frame already draws a length of 200 to 2199 frames
        // and a loudness of 0.1 to about 0.93, replacing the initial envelope.
        if (burstLeft == 0) {
            burstLeft = 200 + next() % 2000;              // a new burst every few ms
            envelope = 0.1 + (next() % 1000) / 1200.0;   // of a new loudness
        }
        --burstLeft;
        for (int c = 0; c < channels; ++c) {
            const double white = static_cast<double>(next() % 65536) / 32768.0 - 1.0;
            // A one-pole low-pass, kept per channel. The weights add up to 1, so the result stays
            // within -1 to 1 like the white noise fed in.
            smooth[c] = 0.6 * smooth[c] + 0.4 * white;
            long v = std::lround(smooth[c] * envelope * 30000.0);
            // No output sample is ever 0, so a zero in decoded audio cannot be an unchanged sample
            // of this signal.
            if (v == 0) v = 1;
            out[i * channels + c] = static_cast<std::int16_t>(std::clamp(v, -32767L, 32767L));
        }
    }
    return out;
}

// Gives the 16-bit samples that remain after storage in the given encoding. The wider formats hold
// all 16 bits, so they return the input; U8 keeps only the high byte, so 1000 becomes 3 * 256 =
// 768 and -1 becomes -256.
std::vector<std::int16_t> pcmRoundTrip(const std::vector<std::int16_t>& samples, PcmEncoding encoding) {
    if (encoding != PcmEncoding::U8) return samples;
    std::vector<std::int16_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        out[i] = static_cast<std::int16_t>((samples[i] >> 8) * 256);
    }
    return out;
}

void writePcmWav(const std::string& path, const std::vector<std::int16_t>& samples, int channels, int rate,
                 PcmEncoding encoding, WavHeaderOverrides overrides) {
    int bytes = 2;
    std::uint16_t tag = 1;
    switch (encoding) {
        case PcmEncoding::U8: bytes = 1; break;
        case PcmEncoding::S16: case PcmEncoding::S16Extensible: bytes = 2; break;
        case PcmEncoding::S24: bytes = 3; break;
        case PcmEncoding::S32: bytes = 4; break;
        case PcmEncoding::Float32: bytes = 4; tag = 3; break;
    }
    std::vector<std::uint8_t> data;
    for (std::int16_t s : samples) {
        switch (encoding) {
            // 8-bit WAV samples are unsigned with silence at 128: -32768 maps to 0, 0 to 128 and
            // 32767 to 255.
            case PcmEncoding::U8: data.push_back(static_cast<std::uint8_t>((s >> 8) + 128)); break;
            case PcmEncoding::S16: case PcmEncoding::S16Extensible: put16(data, static_cast<std::uint16_t>(s)); break;
            case PcmEncoding::S24: {
                // Puts the sample in the top 16 of 24 bits. Widening to unsigned first keeps the
                // sign bits: -2 becomes 0xFFFFFE00 and is stored as 00 FE FF.
                const std::uint32_t v = static_cast<std::uint32_t>(s) << 8;
                data.push_back(static_cast<std::uint8_t>(v));
                data.push_back(static_cast<std::uint8_t>(v >> 8));
                data.push_back(static_cast<std::uint8_t>(v >> 16));
                break;
            }
            case PcmEncoding::S32: put32(data, static_cast<std::uint32_t>(s) << 16); break;
            case PcmEncoding::Float32: {
                const float f = static_cast<float>(s) / 32768.0f;
                std::uint32_t v;
                // Copies the bit pattern of the float so that put32 can write it little-endian
                // like the integer formats.
                std::memcpy(&v, &f, 4);
                put32(data, v);
                break;
            }
        }
    }
    const std::uint32_t blockAlign = static_cast<std::uint32_t>(bytes * channels);
    std::vector<std::uint8_t> fmt;
    put16(fmt, encoding == PcmEncoding::S16Extensible ? 0xFFFE : tag);
    put16(fmt, static_cast<std::uint32_t>(channels));
    put32(fmt, static_cast<std::uint32_t>(rate));
    // A negative override means "use the computed value", so 0 can be written as a deliberate byte
    // rate. For 48000 Hz 16-bit stereo the computed value is 48000 * 4 = 192000.
    put32(fmt, overrides.byteRate >= 0 ? static_cast<std::uint32_t>(overrides.byteRate) : rate * blockAlign);
    put16(fmt, blockAlign);
    put16(fmt, static_cast<std::uint32_t>(bytes * 8));
    // The extension adds 24 bytes to the 16-byte basic chunk: the cbSize field itself, then the 22
    // bytes it announces (2 for valid bits, 4 for the mask, 16 for the GUID).
    if (encoding == PcmEncoding::S16Extensible) {
        put16(fmt, 22);                          // cbSize
        put16(fmt, 16);                          // valid bits
        put32(fmt, channels == 1 ? 0x4 : 0x3);   // channel mask
        static const std::uint8_t kPcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                  0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        fmt.insert(fmt.end(), kPcmGuid, kPcmGuid + 16);
    }
    std::vector<std::uint8_t> file;
    putTag(file, "RIFF");
    put32(file, static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + data.size()));
    putTag(file, "WAVE");
    putTag(file, "fmt ");
    put32(file, static_cast<std::uint32_t>(fmt.size()));
    file.insert(file.end(), fmt.begin(), fmt.end());
    // A chunk the reader must step over, odd-sized to check the pad byte.
    putTag(file, "JUNK");
    // The size field counts the 3 content bytes but not the pad byte that follows, as RIFF
    // requires chunks to start at even offsets.
    put32(file, 3);
    file.insert(file.end(), {'a', 'b', 'c', 0});
    putTag(file, "data");
    // An override changes only the size stated in the header; all sample bytes still follow.
    put32(file, overrides.dataSize >= 0 ? static_cast<std::uint32_t>(overrides.dataSize)
                                        : static_cast<std::uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
}

namespace {

// Encodes into a file of the FFmpeg muxer `muxer`.
void encodeWith(const std::string& muxer, const std::string& path, const std::string& encoderName,
                const std::vector<std::int16_t>& samples, int channels, int rate, std::int64_t bitRate) {
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName.c_str());
    if (encoder == nullptr) fail("no encoder " + encoderName);
    AVCodecContext* enc = avcodec_alloc_context3(encoder);
    enc->sample_rate = rate;
    av_channel_layout_default(&enc->ch_layout, channels);
    // Takes the first sample format the encoder lists; the switch in the sample loop must cover
    // it, or the call fails.
    enc->sample_fmt = encoder->sample_fmts[0];
    // One tick is one sample per channel, which lets the frame position serve directly as the pts.
    enc->time_base = AVRational{1, rate};
    if (bitRate > 0) enc->bit_rate = bitRate;
    if (avcodec_open2(enc, encoder, nullptr) < 0) fail("cannot open encoder " + encoderName);

    AVFormatContext* out = nullptr;
    avformat_alloc_output_context2(&out, nullptr, muxer.c_str(), path.c_str());
    AVStream* stream = avformat_new_stream(out, nullptr);
    // Must come after avcodec_open2, because opening the encoder fills in parameters that the
    // muxer needs.
    avcodec_parameters_from_context(stream->codecpar, enc);
    stream->time_base = enc->time_base;
    if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) fail("cannot write " + path);
    if (avformat_write_header(out, nullptr) < 0) fail("cannot write WAV header");

    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(enc, packet) == 0) {
            // Writing the header may change the stream's time base, so packet times are converted
            // from the encoder's.
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = 0;
            // Takes over the packet's reference and leaves it blank, so the same packet can be
            // reused for the next receive.
            av_interleaved_write_frame(out, packet);
        }
    };
    // PCM encoders report a frame size of 0 because they accept any length; 1024 is used then.
    const int frameSize = enc->frame_size > 0 ? enc->frame_size : 1024;
    const std::size_t total = samples.size() / channels;
    AVFrame* frame = av_frame_alloc();
    for (std::size_t at = 0; at < total; at += frameSize) {
        // av_frame_unref at the end of each pass resets these fields, and av_frame_get_buffer
        // needs them to size the new buffer, so they are set again every time.
        frame->nb_samples = frameSize;
        frame->format = enc->sample_fmt;
        av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
        frame->sample_rate = rate;
        if (av_frame_get_buffer(frame, 0) < 0) fail("av_frame_get_buffer");
        const bool planar = av_sample_fmt_is_planar(enc->sample_fmt);
        for (int i = 0; i < frameSize; ++i) {
            for (int c = 0; c < channels; ++c) {
                const std::size_t src = (at + i) * channels + c;
                // The last frame is filled up with silence: 2500 samples at a frame size of 1024
                // give three frames, the last with 452 real samples and 572 zeros.
                const std::int16_t s = at + i < total ? samples[src] : 0;
                // Planar formats have one buffer per channel indexed by sample; packed ones have a
                // single interleaved buffer.
                const int plane = planar ? c : 0;
                const int index = planar ? i : i * channels + c;
                switch (enc->sample_fmt) {
                    case AV_SAMPLE_FMT_S16: case AV_SAMPLE_FMT_S16P:
                        reinterpret_cast<std::int16_t*>(frame->extended_data[plane])[index] = s;
                        break;
                    case AV_SAMPLE_FMT_S32: case AV_SAMPLE_FMT_S32P:
                        reinterpret_cast<std::int32_t*>(frame->extended_data[plane])[index] = s * 65536;
                        break;
                    case AV_SAMPLE_FMT_FLT: case AV_SAMPLE_FMT_FLTP:
                        reinterpret_cast<float*>(frame->extended_data[plane])[index] = s / 32768.0f;
                        break;
                    default: fail("sample format of " + encoderName);
                }
            }
        }
        frame->pts = static_cast<std::int64_t>(at);
        if (avcodec_send_frame(enc, frame) < 0) fail("encoding failed");
        av_frame_unref(frame);
        drain();
    }
    // A null frame tells the encoder that input has ended, so the following drain gets the packets
    // it still held back. This must precede the trailer, which in turn needs the output still
    // open.
    avcodec_send_frame(enc, nullptr);
    drain();
    av_write_trailer(out);
    avio_closep(&out->pb);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_free_context(out);
    avcodec_free_context(&enc);
}

}  // namespace

void encodeWav(const std::string& path, const std::string& encoderName, const std::vector<std::int16_t>& samples,
               int channels, int rate, std::int64_t bitRate) {
    encodeWith("wav", path, encoderName, samples, channels, rate, bitRate);
}

// Wraps AC-3 in S/PDIF bursts and stores them as if they were 16-bit stereo PCM. The intermediate
// file sits next to the target and is removed once read.
void writeSpdifAc3Wav(const std::string& path, const std::vector<std::int16_t>& samples, int rate) {
    const std::string bursts = path + ".spdif";
    encodeWith("spdif", bursts, "ac3", samples, 2, rate, 192000);
    const std::vector<std::uint8_t> bytes = readFileBytes(bursts);
    std::filesystem::remove(bursts);
    // Each byte pair becomes one little-endian word, so 34 12 gives 0x1234, and writePcmWav puts
    // the same bytes back in the same order. An odd last byte would be dropped.
    std::vector<std::int16_t> words(bytes.size() / 2);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    writePcmWav(path, words, 2, rate, PcmEncoding::S16);
}

// A file that cannot be opened gives an empty vector, not an exception.
std::vector<std::uint8_t> readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Overwrites four little-endian bytes at offset within the fmt chunk's content and rewrites the
// file at the same length. Offset 8 is the byte rate; offset 12 spans two 16-bit fields, block
// align and bits per sample, so value must carry both. All four bytes must lie inside the chunk.
void patchFmtField(const std::string& path, int offset, std::uint32_t value) {
    std::vector<std::uint8_t> bytes = readFileBytes(path);
    // Starts after the 12 bytes of RIFF, size and WAVE, and continues only while a full 8-byte
    // chunk header is left.
    for (std::size_t pos = 12; pos + 8 <= bytes.size();) {
        const std::uint32_t size = bytes[pos + 4] | bytes[pos + 5] << 8 | bytes[pos + 6] << 16 |
                                   static_cast<std::uint32_t>(bytes[pos + 7]) << 24;
        if (std::memcmp(&bytes[pos], "fmt ", 4) == 0) {
            for (int i = 0; i < 4; ++i) bytes[pos + 8 + offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            return;
        }
        // Skips header, content and the pad byte of an odd-sized chunk; a size of 3 advances by
        // 12.
        pos += 8 + size + (size & 1);
    }
    fail("no fmt chunk in " + path);
}

}  // namespace sr::test
