// Decoding every codec a recording's WAV may carry, and seeking in it to the exact sample.

#include "platform/wav_decoder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "platform/mpeg_frames.h"
#include "platform/wav_fixture.h"

namespace sr::platform {
namespace {

using test::PcmEncoding;

std::vector<std::int16_t> readAll(WavDecoder& decoder, std::size_t maxFrames = SIZE_MAX) {
    std::vector<std::int16_t> out;
    std::vector<std::int16_t> piece(997 * decoder.channels());  // odd size: pieces cross codec frames
    while (out.size() / decoder.channels() < maxFrames) {
        auto got = decoder.read(piece.data(), std::min<std::size_t>(997, maxFrames - out.size() / decoder.channels()));
        EXPECT_TRUE(got.ok()) << got.error().message;
        if (!got.ok() || *got == 0) break;
        out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*got * decoder.channels()));
    }
    return out;
}

std::unique_ptr<WavDecoder> openOk(const std::string& path) {
    auto decoder = WavDecoder::open(path);
    EXPECT_TRUE(decoder.ok()) << (decoder.ok() ? "" : decoder.error().message);
    return decoder.ok() ? std::move(*decoder) : nullptr;
}

// The lag (sample frames, within ±maxLag) for which reference[at + offset + i + lag] best matches
// got[offset + i] over `length` frames, by normalised correlation of the first channel; `score`
// receives that correlation.
long bestLag(const std::vector<std::int16_t>& reference, std::size_t at, const std::vector<std::int16_t>& got,
             std::size_t offset, std::size_t length, int channels, long maxLag, double& score) {
    long best = 0;
    score = -2;
    for (long lag = -maxLag; lag <= maxLag; ++lag) {
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t i = 0; i < length; ++i) {
            const long r = static_cast<long>(at + offset + i) + lag;
            if (r < 0 || static_cast<std::size_t>(r) * channels >= reference.size()) continue;
            const double x = reference[static_cast<std::size_t>(r) * channels];
            const double y = got[(offset + i) * channels];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        const double c = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
        if (c > score) {
            score = c;
            best = lag;
        }
    }
    return best;
}

struct CodecCase {
    const char* name;
    int channels;
    int rate;
    bool pcm;             // written by hand as `encoding`; otherwise by FFmpeg's `encoder`
    PcmEncoding encoding;
    const char* encoder;
    std::int64_t bitRate;
    bool exact;           // a seek gives exactly the samples of a decode from the start
    long delay = 0;       // sample frames by which the decoded sound trails the source
};

std::ostream& operator<<(std::ostream& os, const CodecCase& c) { return os << c.name; }

const CodecCase kCodecs[] = {
    {"pcm_u8_mono_11025", 1, 11025, true, PcmEncoding::U8, nullptr, 0, true},
    {"pcm_s16_stereo_44100", 2, 44100, true, PcmEncoding::S16, nullptr, 0, true},
    {"pcm_s16_extensible_mono_16000", 1, 16000, true, PcmEncoding::S16Extensible, nullptr, 0, true},
    {"pcm_s24_mono_48000", 1, 48000, true, PcmEncoding::S24, nullptr, 0, true},
    {"pcm_s32_stereo_22050", 2, 22050, true, PcmEncoding::S32, nullptr, 0, true},
    {"pcm_f32_stereo_32000", 2, 32000, true, PcmEncoding::Float32, nullptr, 0, true},
    {"pcm_alaw_mono_8000", 1, 8000, false, PcmEncoding::S16, "pcm_alaw", 0, true},
    {"pcm_mulaw_stereo_8000", 2, 8000, false, PcmEncoding::S16, "pcm_mulaw", 0, true},
    {"ima_adpcm_mono_22050", 1, 22050, false, PcmEncoding::S16, "adpcm_ima_wav", 0, true},
    {"ima_adpcm_stereo_44100", 2, 44100, false, PcmEncoding::S16, "adpcm_ima_wav", 0, true},
    {"ms_adpcm_mono_11025", 1, 11025, false, PcmEncoding::S16, "adpcm_ms", 0, true},
    {"ms_adpcm_stereo_22050", 2, 22050, false, PcmEncoding::S16, "adpcm_ms", 0, true},
    // GSM's filters carry state from block to block: after a seek they settle within a few blocks.
    {"gsm610_mono_8000", 1, 8000, false, PcmEncoding::S16, "libgsm_ms", 0, false},
    // MP3 decoding starts a few frames early, so its state has settled at the wanted sample. The
    // sound trails the source by LAME's encoder delay (576) and the decoder's (529), which a WAV
    // file does not record: the decoded stream is what positions count in.
    {"mp3_stereo_44100", 2, 44100, false, PcmEncoding::S16, "libmp3lame", 128000, true, 1105},
    {"mp3_mono_22050", 1, 22050, false, PcmEncoding::S16, "libmp3lame", 32000, true, 1105},
    // Layer 2 after a seek differs from the decode from the start by a unit here and there.
    {"mp2_stereo_32000", 2, 32000, false, PcmEncoding::S16, "mp2", 192000, false, 481},
};

class WavDecoderCodecs : public ::testing::TestWithParam<CodecCase> {
protected:
    void SetUp() override {
        const CodecCase& c = GetParam();
        source_ = test::burstNoise(static_cast<std::size_t>(c.rate) * 3, c.channels);  // 3 s
        path_ = dir_.file("sound.wav");
        if (c.pcm) {
            test::writePcmWav(path_, source_, c.channels, c.rate, c.encoding);
        } else {
            test::encodeWav(path_, c.encoder, source_, c.channels, c.rate, c.bitRate);
        }
    }

    test::ScratchDir dir_;
    std::string path_;
    std::vector<std::int16_t> source_;
};

TEST_P(WavDecoderCodecs, DecodesTheWholeSoundAtTheFilesRateAndLength) {
    const CodecCase& c = GetParam();
    auto decoder = openOk(path_);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->sampleRate(), c.rate);
    EXPECT_EQ(decoder->channels(), c.channels);
    const std::vector<std::int16_t> all = readAll(*decoder);
    const std::size_t frames = all.size() / c.channels;
    EXPECT_EQ(decoder->lengthFrames(), static_cast<std::int64_t>(frames));
    if (c.pcm) {
        EXPECT_EQ(all, test::pcmRoundTrip(source_, c.encoding));
        return;
    }
    // Codecs pad the last block or frame.
    EXPECT_GE(frames, source_.size() / c.channels + c.delay);
    // Lossy: the decoded sound must line up with the source, from its first frame on.
    for (std::size_t at : {static_cast<std::size_t>(c.rate) / 2, static_cast<std::size_t>(c.rate) * 2}) {
        double score = 0;
        EXPECT_EQ(bestLag(source_, 0, all, at, c.rate / 10, c.channels, c.rate / 10, score), -c.delay) << "at " << at;
        EXPECT_GT(score, 0.75);
    }
}

TEST_P(WavDecoderCodecs, SeekLandsOnTheSampleADecodeFromTheStartGives) {
    const CodecCase& c = GetParam();
    auto full = openOk(path_);
    ASSERT_TRUE(full);
    const std::vector<std::int16_t> reference = readAll(*full);
    const std::size_t total = reference.size() / c.channels;

    auto decoder = openOk(path_);
    ASSERT_TRUE(decoder);
    // Block edges of every codec here lie on multiples of 1 (PCM), 320 (GSM), 576 or 1152 (MP3)
    // or the ADPCM block sizes; these positions fall on and between them, forward and back.
    const std::size_t window = static_cast<std::size_t>(c.rate) / 5;  // 200 ms
    const std::int64_t last = static_cast<std::int64_t>(total - window) - 7;
    const std::int64_t positions[] = {static_cast<std::int64_t>(total) / 2, 1, 0, 1151, 1152, 12345,
                                      static_cast<std::int64_t>(total) * 37 / 100, last};
    for (std::int64_t at : positions) {
        SCOPED_TRACE("seek to sample frame " + std::to_string(at));
        ASSERT_TRUE(decoder->seek(at).ok());
        const std::vector<std::int16_t> got = readAll(*decoder, window);
        ASSERT_EQ(got.size(), window * c.channels);
        if (c.exact) {
            const std::vector<std::int16_t> want(reference.begin() + at * c.channels,
                                                 reference.begin() + (at + static_cast<std::int64_t>(window)) * c.channels);
            EXPECT_EQ(got, want);
        } else {
            // Compare 100 ms from 60 ms after the seek point, once the codec's state has settled.
            double score = 0;
            const long lag = bestLag(reference, static_cast<std::size_t>(at), got, c.rate * 60 / 1000, c.rate / 10,
                                     c.channels, c.rate * 40 / 1000, score);
            EXPECT_EQ(lag, 0) << "off by " << lag * 1000.0 / c.rate << " ms";
            EXPECT_GT(score, 0.95);
        }
    }
}

TEST_P(WavDecoderCodecs, SeekToTheEndLeavesNothingToRead) {
    auto decoder = openOk(path_);
    ASSERT_TRUE(decoder);
    const std::size_t total = readAll(*decoder).size() / GetParam().channels;
    ASSERT_TRUE(decoder->seek(static_cast<std::int64_t>(total)).ok());
    EXPECT_TRUE(readAll(*decoder).empty());
    ASSERT_TRUE(decoder->seek(static_cast<std::int64_t>(total) + 100000).ok());
    EXPECT_TRUE(readAll(*decoder).empty());
}

// The same WAV held in memory decodes as the file does, whole and after seeks; cut short, it
// decodes as the file cut at the same byte does (the reads stay inside the bytes given).
TEST_P(WavDecoderCodecs, BytesInMemoryDecodeAsTheFileDoes) {
    const CodecCase& c = GetParam();
    const std::vector<std::uint8_t> bytes = test::readFileBytes(path_);
    const std::size_t cut = bytes.size() * 2 / 3 + 1;
    const std::string cutPath = dir_.file("cut.wav");
    {
        std::ofstream out(cutPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(cut));
    }
    const struct {
        const char* name;
        std::string path;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"whole", path_, bytes},
        {"cut short", cutPath, {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto fromFile = openOk(k.path);
        auto fromMemory = WavDecoder::open(std::make_unique<MemorySource>(k.bytes), "sound in memory");
        ASSERT_TRUE(fromFile);
        ASSERT_TRUE(fromMemory.ok()) << fromMemory.error().message;
        WavDecoder& memory = **fromMemory;
        EXPECT_EQ(memory.sampleRate(), fromFile->sampleRate());
        EXPECT_EQ(memory.channels(), fromFile->channels());
        EXPECT_EQ(memory.lengthFrames(), fromFile->lengthFrames());
        const std::vector<std::int16_t> whole = readAll(*fromFile);
        ASSERT_FALSE(whole.empty());
        EXPECT_EQ(readAll(memory), whole);
        const std::int64_t total = static_cast<std::int64_t>(whole.size()) / c.channels;
        for (const std::int64_t at : {total / 3, std::int64_t{1}, total - 100}) {
            ASSERT_TRUE(fromFile->seek(at).ok());
            ASSERT_TRUE(memory.seek(at).ok());
            EXPECT_EQ(readAll(memory, 3000), readAll(*fromFile, 3000)) << "after a seek to " << at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, WavDecoderCodecs, ::testing::ValuesIn(kCodecs),
                         [](const auto& info) { return std::string(info.param.name); });

// Writers that get the header's byte rate wrong are common with ADPCM; a seek that trusted it would
// land far from the wanted sample.
TEST(WavDecoder, SeekIgnoresAWrongByteRate) {
    test::ScratchDir dir;
    const std::vector<std::int16_t> source = test::burstNoise(22050 * 3, 1);
    const std::string good = dir.file("good.wav");
    const std::string bad = dir.file("bad.wav");
    for (const std::string* path : {&good, &bad}) test::encodeWav(*path, "adpcm_ima_wav", source, 1, 22050);
    test::patchFmtField(bad, 8, 7777);  // the byte rate

    auto reference = openOk(good);
    auto decoder = openOk(bad);
    ASSERT_TRUE(reference && decoder);
    for (std::int64_t at : {30000, 4321}) {
        ASSERT_TRUE(reference->seek(at).ok());
        ASSERT_TRUE(decoder->seek(at).ok());
        EXPECT_EQ(readAll(*decoder, 2000), readAll(*reference, 2000)) << "at " << at;
    }
    EXPECT_EQ(decoder->lengthFrames(), reference->lengthFrames());
}

// A data size of 0 (left by writers that stream) or past the end of the file means "to the end".
TEST(WavDecoder, DataSizeZeroOrTooLargeReadsToTheEndOfTheFile) {
    test::ScratchDir dir;
    const std::vector<std::int16_t> source = test::burstNoise(8000, 2);
    for (std::int64_t size : {0LL, 0x7FFFFFF0LL}) {
        const std::string path = dir.file("s" + std::to_string(size) + ".wav");
        test::writePcmWav(path, source, 2, 8000, PcmEncoding::S16, {size, -1});
        auto decoder = openOk(path);
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->lengthFrames(), 8000);
        EXPECT_EQ(readAll(*decoder), source) << "data size " << size;
    }
}

// Bytes before the first MPEG frame, and between frames, that happen to hold sync patterns.
TEST(WavDecoder, MpegSeekPassesOverJunkBetweenFrames) {
    test::ScratchDir dir;
    const std::vector<std::int16_t> source = test::burstNoise(44100 * 2, 2);
    const std::string clean = dir.file("clean.wav");
    test::encodeWav(clean, "libmp3lame", source, 2, 44100, 128000);
    auto reference = openOk(clean);
    ASSERT_TRUE(reference);
    const std::vector<std::int16_t> want = readAll(*reference);

    // Rebuild the file with junk inserted in front of the data and after the tenth frame.
    auto layout = readWavLayout(clean);
    ASSERT_TRUE(layout.ok());
    std::vector<std::uint8_t> bytes = test::readFileBytes(clean);
    const std::vector<std::uint8_t> junk = {0xFF, 0xFB, 0x00, 0x00, 0x12, 0xFF, 0xE3, 0x55, 0x00, 0x00};
    std::vector<std::uint8_t> data(bytes.begin() + layout->dataOffset,
                                   bytes.begin() + layout->dataOffset + layout->dataSize);
    std::size_t tenth = 0;
    for (int frame = 0; frame < 10; ++frame) {
        MpegHeader h;
        ASSERT_TRUE(parseMpegHeader(&data[tenth], h));
        tenth += static_cast<std::size_t>(h.frameSize);
    }
    data.insert(data.begin() + static_cast<std::ptrdiff_t>(tenth), junk.begin(), junk.end());
    data.insert(data.begin(), junk.begin(), junk.end());
    bytes.resize(static_cast<std::size_t>(layout->dataOffset));
    bytes.insert(bytes.end(), data.begin(), data.end());
    const std::uint32_t size = static_cast<std::uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(layout->dataOffset) - 4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    const std::string junky = dir.file("junky.wav");
    std::ofstream(junky, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));

    auto decoder = openOk(junky);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->lengthFrames(), reference->lengthFrames());
    const std::int64_t at = 30000;
    ASSERT_TRUE(decoder->seek(at).ok());
    const std::vector<std::int16_t> got = readAll(*decoder, 4410);
    double score = 0;
    EXPECT_EQ(bestLag(want, at, got, 2646, 1764, 2, 1764, score), 0);
    EXPECT_GT(score, 0.95);
}

// A decoder of any coding but the ones a recording's sound has would run on the file's bytes:
// refused by format tag, and when PCM by its header carries S/PDIF bursts, which FFmpeg's WAV
// reader hands to the decoder of what they hold.
TEST(WavDecoder, RefusesCodingsThePlayerDoesNotPlay) {
    test::ScratchDir dir;
    const std::vector<std::int16_t> stereo = test::burstNoise(48000 / 2, 2);  // 0.5 s
    const struct {
        const char* name;
        const char* encoder;  // nullptr: S/PDIF in PCM
    } cases[] = {{"flac", "flac"}, {"wma", "wmav2"}, {"ac3", "ac3"}, {"spdif", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".wav");
        if (c.encoder != nullptr) {
            test::encodeWav(path, c.encoder, stereo, 2, 48000, c.name == std::string("ac3") ? 192000 : 0);
        } else {
            test::writeSpdifAc3Wav(path, stereo, 48000);
        }
        auto decoder = WavDecoder::open(path);
        ASSERT_FALSE(decoder.ok());
        EXPECT_NE(decoder.error().message.find("a sound the player cannot play"), std::string::npos)
            << decoder.error().message;
    }
}

// The device's buffers are sized by the rate: 2^31 - 1 would cost gigabytes.
TEST(WavDecoder, RefusesSampleRatesNoSoundHardwarePlays) {
    test::ScratchDir dir;
    const struct {
        int rate;
        bool opens;
    } cases[] = {{999, false}, {kMinSampleRate, true}, {kMaxSampleRate, true}, {kMaxSampleRate + 1, false},
                 {2147483647, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::string path = dir.file("rate.wav");
        test::writePcmWav(path, test::burstNoise(400, 1), 1, c.rate, PcmEncoding::S16);
        auto decoder = WavDecoder::open(path);
        EXPECT_EQ(decoder.ok(), c.opens);
        if (!decoder.ok()) {
            EXPECT_NE(decoder.error().message.find("a sample rate of " + std::to_string(c.rate) + " Hz"),
                      std::string::npos)
                << decoder.error().message;
        }
    }
}

// A path is a file, whatever it looks like: FFmpeg would read "name:rest" as a protocol.
TEST(WavDecoder, APathThatLooksLikeAUrlIsAFile) {
    test::ScratchDir dir;
    const std::string path = dir.file("rec:1.wav");
    test::writePcmWav(path, test::burstNoise(800, 1), 1, 8000, PcmEncoding::S16);
    const std::string before = std::filesystem::current_path();
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    auto decoder = WavDecoder::open("rec:1.wav");
    EXPECT_TRUE(decoder.ok()) << decoder.error().message;
    ASSERT_EQ(::chdir(before.c_str()), 0);
}

TEST(WavDecoder, RefusesWhatIsNoPlayableWav) {
    test::ScratchDir dir;
    auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = dir.file(name);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    };
    auto riff = [](std::vector<std::uint8_t> chunks) {
        std::vector<std::uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
        b.insert(b.end(), chunks.begin(), chunks.end());
        return b;
    };
    const std::vector<std::uint8_t> unknownCodecFmt = {'f', 'm', 't', ' ', 16, 0, 0, 0, 0x34, 0x12, 1, 0,
                                                       0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0};
    std::vector<std::uint8_t> unknownCodec = riff(unknownCodecFmt);
    unknownCodec.insert(unknownCodec.end(), {'d', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4});

    const struct {
        const char* name;
        std::string path;
        const char* says;
    } cases[] = {
        {"missing file", dir.file("absent.wav"), "cannot open"},
        {"not RIFF", write("text.wav", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}), "not a RIFF WAVE"},
        {"no data chunk", write("nodata.wav", riff(unknownCodecFmt)), "no data chunk"},
        {"short fmt", write("shortfmt.wav", riff({'f', 'm', 't', ' ', 4, 0, 0, 0, 1, 0, 1, 0})), "16 needed"},
        {"data before fmt", write("datafirst.wav", riff({'d', 'a', 't', 'a', 2, 0, 0, 0, 0, 0})), "before any fmt"},
        {"unknown codec", write("unknown.wav", unknownCodec), "0x1234"},
    };
    for (const auto& c : cases) {
        auto decoder = WavDecoder::open(c.path);
        ASSERT_FALSE(decoder.ok()) << c.name;
        EXPECT_NE(decoder.error().message.find(c.says), std::string::npos) << c.name << ": " << decoder.error().message;
    }
}

}  // namespace
}  // namespace sr::platform

namespace sr::platform {
namespace {

// Layer 2 frames (no bit reservoir: each decodes on its own) taken in turn from files at different rates: no two neighbours match, so the frames
// are not indexed and every frame comes out of the decoder at its own rate.
std::string writeMixedRateMpeg(const test::ScratchDir& dir, const std::vector<int>& rates, int rounds) {
    std::vector<std::vector<std::uint8_t>> frames(rates.size());
    std::vector<std::vector<std::size_t>> starts(rates.size());
    std::vector<std::uint8_t> header;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        const std::string path = dir.file("rate" + std::to_string(rates[i]) + ".wav");
        test::encodeWav(path, "mp2", test::burstNoise(static_cast<std::size_t>(rates[i]) * 4, 1, static_cast<std::uint32_t>(7 + i)), 1,
                        rates[i], 64000);
        auto layout = readWavLayout(path);
        EXPECT_TRUE(layout.ok());
        const std::vector<std::uint8_t> bytes = test::readFileBytes(path);
        if (i == 0) header.assign(bytes.begin(), bytes.begin() + layout->dataOffset);
        frames[i].assign(bytes.begin() + layout->dataOffset, bytes.begin() + layout->dataOffset + layout->dataSize);
        for (std::size_t at = 0; at + 4 <= frames[i].size();) {
            MpegHeader h;
            if (!parseMpegHeader(&frames[i][at], h) || at + static_cast<std::size_t>(h.frameSize) > frames[i].size()) break;
            starts[i].push_back(at);
            at += static_cast<std::size_t>(h.frameSize);
        }
        EXPECT_GE(starts[i].size(), static_cast<std::size_t>(rounds + 2)) << rates[i];
    }
    std::vector<std::uint8_t> data;
    // Frames from the middle of each file: the encoder's first ones hold its delay.
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < rates.size(); ++i) {
            const std::size_t at = starts[i][1 + static_cast<std::size_t>(round)];
            const std::size_t end = starts[i][2 + static_cast<std::size_t>(round)];
            data.insert(data.end(), frames[i].begin() + static_cast<std::ptrdiff_t>(at),
                        frames[i].begin() + static_cast<std::ptrdiff_t>(end));
        }
    }
    data.insert(data.end(), 4, 0);  // a lone last frame would pass for the start of a stream
    std::vector<std::uint8_t> bytes = header;
    bytes.insert(bytes.end(), data.begin(), data.end());
    const std::uint32_t size = static_cast<std::uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) bytes[header.size() - 4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    const std::string path = dir.file("mixed.wav");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A stream that changes rate at every frame is decoded at the rate the file names. Two rates in
// turn keep a resampler each; a stream that never settles gets a bounded number of set-ups, after
// which frames in a rate no kept resampler takes become silence.
TEST(WavDecoder, AStreamThatChangesRateEveryFrameCostsBoundedWork) {
    const struct {
        const char* name;
        std::vector<int> rates;
        int rounds;
        bool silentTail;
    } cases[] = {
        {"two rates in turn", {44100, 16000}, 40, false},
        {"six rates in turn", {44100, 16000, 48000, 22050, 32000, 24000}, 20, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        const std::string path = writeMixedRateMpeg(dir, c.rates, c.rounds);
        auto decoder = openOk(path);
        ASSERT_TRUE(decoder);
        ASSERT_EQ(decoder->sampleRate(), c.rates[0]);
        const std::vector<std::int16_t> got = readAll(*decoder);
        ASSERT_GT(got.size(), static_cast<std::size_t>(c.rounds) * 1152);

        // Stretches of 256 samples in the last fifth: the source is noise with no quiet stretch.
        constexpr std::size_t kStretch = 256;
        int silent = 0, heard = 0;
        for (std::size_t at = got.size() * 4 / 5; at + kStretch <= got.size(); at += kStretch) {
            double sum = 0;
            for (std::size_t i = at; i < at + kStretch; ++i) sum += std::abs(static_cast<double>(got[i]));
            if (sum / kStretch < 1.0) ++silent;
            if (sum / kStretch > 100.0) ++heard;
        }
        EXPECT_GT(heard, 0);
        if (c.silentTail) {
            EXPECT_GT(silent, 0) << "past the set-ups, a rate that is not kept becomes silence";
        } else {
            EXPECT_EQ(silent, 0) << "two rates in turn are both kept";
        }
    }
}

// The set-ups are counted exactly: in a stream whose every frame needs a resampler of its own (six
// rates in turn, more than are kept), the first 64 frames are heard; after them a frame is heard
// only in a rate whose resampler is still kept (those of the last set-ups), the others are silence.
TEST(WavDecoder, TheSixtyFifthResamplerSetUpIsRefused) {
    const std::vector<int> rates{44100, 16000, 48000, 22050, 32000, 24000};
    constexpr int kRounds = 20;
    constexpr int kSetUps = 64;
    test::ScratchDir dir;
    const std::string path = writeMixedRateMpeg(dir, rates, kRounds);
    auto decoder = openOk(path);
    ASSERT_TRUE(decoder);
    const int outRate = decoder->sampleRate();
    const std::vector<std::int16_t> got = readAll(*decoder);
    // Where each frame of 1152 samples lands at the output rate; the middle half of its stretch is
    // measured, away from the resampler's and the decoder's overlap at the joins.
    std::vector<double> loudness;
    double at = 0;
    for (int frame = 0; frame < kRounds * static_cast<int>(rates.size()); ++frame) {
        const double length = 1152.0 * outRate / rates[static_cast<std::size_t>(frame) % rates.size()];
        const auto from = static_cast<std::size_t>(at + length / 4), to = static_cast<std::size_t>(at + length * 3 / 4);
        at += length;
        if (to > got.size()) break;
        double sum = 0;
        for (std::size_t i = from; i < to; ++i) sum += std::abs(static_cast<double>(got[i]));
        loudness.push_back(sum / static_cast<double>(to - from));
    }
    ASSERT_GT(loudness.size(), static_cast<std::size_t>(kSetUps + 8));
    const std::size_t kept = 4;
    auto rateOf = [&](std::size_t frame) { return rates[frame % rates.size()]; };
    for (std::size_t frame = 0; frame < loudness.size(); ++frame) {
        bool heard = frame < kSetUps;
        for (std::size_t last = kSetUps - kept; !heard && last < kSetUps; ++last) heard = rateOf(last) == rateOf(frame);
        if (heard) {
            EXPECT_GT(loudness[frame], 100.0) << "frame " << frame << " has a resampler and is heard";
        } else {
            EXPECT_LT(loudness[frame], 1.0) << "frame " << frame << " would need set-up " << frame + 1 << " and is silence";
        }
    }
    EXPECT_LT(loudness[kSetUps], 1.0) << "the 65th set-up is refused";
}

}  // namespace
}  // namespace sr::platform
