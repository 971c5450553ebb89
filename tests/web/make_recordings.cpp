// Writes the recordings the browser player's tests play: for each block codec, an open and a
// scrambled file of two sections, with the recorded cursor, clicks and a caption (Chinese and
// Latin), and a recording with a play password; in DIR/malformed, files that are no player file or
// a broken one (cut short, a damaged end); in DIR/sound, recordings with sound in every WAV coding
// the player plays, each section's sound beside them as the desktop's decoder decodes it
// (NAME.sN.pcm, interleaved 16-bit samples, and NAME.sN.json, its rate, channels and length); in
// DIR/broken, a recording whose frame 5 holds a block that cannot be unpacked, and one whose
// frame 5 carries a damaged cursor shape; in DIR/budget, small files that ask the page for much
// work or memory (see writeBudgetRecordings); DIR/export/noisy.exe, a small recording of noise, whose
// export shows how many bits the encoder is given for small pictures.
//
//   web_test_recordings DIR

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "authoring/block_encoder.h"
#include "authoring/frame_encoder.h"
#include "authoring/screen_recording.h"
#include "authoring/wav_writer.h"
#include "authoring/writer.h"
#include "engine/engine_fixture.h"
#include "platform/wav_decoder.h"
#include "platform/wav_fixture.h"

namespace {

using namespace sr;
using namespace sr::authoring;

SectionSpec section(BlockCodec codec, int index, AccessMode access, const std::string& keyText) {
    ScreenRecordingParams params;
    params.width = 400;
    params.height = 300;
    params.frameCount = 24;
    params.framePeriod = index == 0 ? 100 : 125;
    params.keyFrameInterval = 10;
    params.codec = codec;
    params.seed = static_cast<std::uint32_t>(index + 1);
    params.access = access;
    params.keyText = keyText;
    SectionSpec s = screenRecordingSection(params);
    s.settings = defaultSettings("Web " + std::to_string(index + 1));
    s.settings.blockCodec = static_cast<std::int32_t>(codec);
    s.settings.showTime = 1;
    if (index == 0) {
        s.caption.text = "录屏 caption";
        s.caption.x = 12;
        s.caption.y = 260;
        s.caption.fontSize = 12;
        s.caption.colour = 0x0000FFFF;  // yellow
    }
    return s;
}

bool write(const std::string& path, const Bytes& bytes) {
    std::ofstream o(path, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    o.close();
    if (!o) std::cerr << "web_test_recordings: cannot write " << path << '\n';
    return static_cast<bool>(o);
}

// How a sound recording's WAV is made: by hand for PCM, by an FFmpeg encoder for the others.
struct SoundCase {
    const char* name;
    int channels;
    int rate;
    const char* encoder;  // null: PCM written as `encoding`
    test::PcmEncoding encoding;
    std::int64_t bitRate;
    std::int32_t soundCodec;  // the sound block's packing: 1 stored, 2 zlib chunks, 3 Huffman
};

const SoundCase kSounds[] = {
    {"pcm-u8", 1, 11025, nullptr, test::PcmEncoding::U8, 0, 1},
    {"pcm-s16", 2, 44100, nullptr, test::PcmEncoding::S16, 0, 2},
    {"pcm-s16-extensible", 1, 16000, nullptr, test::PcmEncoding::S16Extensible, 0, 3},
    {"pcm-s24", 1, 48000, nullptr, test::PcmEncoding::S24, 0, 1},
    {"pcm-s32", 2, 22050, nullptr, test::PcmEncoding::S32, 0, 2},
    {"pcm-f32", 2, 32000, nullptr, test::PcmEncoding::Float32, 0, 3},
    {"alaw", 1, 8000, "pcm_alaw", test::PcmEncoding::S16, 0, 1},
    {"mulaw", 2, 8000, "pcm_mulaw", test::PcmEncoding::S16, 0, 2},
    {"ima-adpcm", 2, 22050, "adpcm_ima_wav", test::PcmEncoding::S16, 0, 3},
    {"ms-adpcm", 1, 11025, "adpcm_ms", test::PcmEncoding::S16, 0, 1},
    {"gsm610", 1, 8000, "libgsm_ms", test::PcmEncoding::S16, 0, 2},
    {"mp3", 2, 44100, "libmp3lame", test::PcmEncoding::S16, 128000, 3},
    {"mp2", 2, 32000, "mp2", test::PcmEncoding::S16, 192000, 1},
};

// The WAV of `c`: `seconds` of noise that is never silent. With `factFrames`, its "fact" chunk
// claims that many sample frames instead of those it holds.
Bytes soundWav(const SoundCase& c, double seconds, std::uint32_t seed, const std::string& scratch,
               std::optional<std::uint32_t> factFrames = std::nullopt) {
    const auto frames = static_cast<std::size_t>(c.rate * seconds);
    const std::vector<std::int16_t> samples = test::burstNoise(frames, c.channels, seed);
    if (c.encoder == nullptr) {
        test::writePcmWav(scratch, samples, c.channels, c.rate, c.encoding);
    } else {
        test::encodeWav(scratch, c.encoder, samples, c.channels, c.rate, c.bitRate);
    }
    std::vector<std::uint8_t> bytes = test::readFileBytes(scratch);
    if (factFrames) {
        for (std::size_t pos = 12; pos + 12 <= bytes.size();) {
            const std::uint32_t size = bytes[pos + 4] | bytes[pos + 5] << 8 | bytes[pos + 6] << 16 |
                                       static_cast<std::uint32_t>(bytes[pos + 7]) << 24;
            if (std::memcmp(&bytes[pos], "fact", 4) == 0) {
                for (int i = 0; i < 4; ++i) bytes[pos + 8 + i] = static_cast<std::uint8_t>(*factFrames >> (8 * i));
                std::ofstream(scratch, std::ios::binary | std::ios::trunc)
                    .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
                break;
            }
            pos += 8 + size + (size & 1);
        }
    }
    return Bytes(bytes.begin(), bytes.end());
}

// The sound as the desktop's decoder gives it: NAME.pcm and NAME.json.
bool writeDecoded(const std::string& wavPath, const std::string& name) {
    auto decoder = platform::WavDecoder::open(wavPath);
    if (!decoder) {
        std::cerr << "web_test_recordings: " << decoder.error().message << '\n';
        return false;
    }
    platform::WavDecoder& d = **decoder;
    std::vector<std::int16_t> samples;
    std::vector<std::int16_t> part(4096 * static_cast<std::size_t>(d.channels()));
    for (;;) {
        auto got = d.read(part.data(), 4096);
        if (!got) {
            std::cerr << "web_test_recordings: " << got.error().message << '\n';
            return false;
        }
        if (*got == 0) break;
        samples.insert(samples.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(*got * d.channels()));
    }
    Bytes pcm;
    for (std::int16_t v : samples) {
        pcm.push_back(static_cast<std::uint8_t>(v));
        pcm.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
    }
    const std::string json = "{\"rate\":" + std::to_string(d.sampleRate()) + ",\"channels\":" +
                             std::to_string(d.channels()) + ",\"lengthFrames\":" + std::to_string(d.lengthFrames()) +
                             ",\"decodedFrames\":" + std::to_string(samples.size() / static_cast<std::size_t>(d.channels())) +
                             "}\n";
    return write(name + ".pcm", pcm) && write(name + ".json", Bytes(json.begin(), json.end()));
}

SectionSpec soundSection(std::uint32_t seed, Bytes wav, std::int32_t soundCodec) {
    ScreenRecordingParams params;
    params.width = 160;
    params.height = 120;
    params.frameCount = 12;
    params.framePeriod = 125;
    params.keyFrameInterval = 6;
    params.seed = seed;
    SectionSpec s = screenRecordingSection(params);
    s.settings = defaultSettings("Sound");
    s.settings.blockCodec = static_cast<std::int32_t>(params.codec);
    s.sound = SoundSpec{std::move(wav), soundCodec};
    return s;
}

// DIR/sound: a recording of one section for each coding, and one of two sections whose sounds
// differ in coding, rate and length.
bool writeSoundRecordings(const std::string& dir) {
    const std::string scratch = dir + "/scratch.wav";
    const auto recording = [&](const std::string& name, const std::vector<std::pair<const SoundCase*, double>>& sounds,
                               std::optional<std::uint32_t> factFrames = std::nullopt) {
        std::vector<NamedSection> named;
        for (std::size_t i = 0; i < sounds.size(); ++i) {
            const SoundCase& c = *sounds[i].first;
            const auto seed = static_cast<std::uint32_t>(named.size() + 7);
            Bytes wav = soundWav(c, sounds[i].second, seed, scratch, factFrames);
            if (!writeDecoded(scratch, dir + "/" + name + ".s" + std::to_string(i + 1))) return false;
            named.push_back({"Sound " + std::to_string(i + 1), soundSection(seed, std::move(wav), c.soundCodec),
                             std::nullopt});
        }
        std::filesystem::remove(scratch);
        Bytes file = named.size() == 1 ? writeSingle(fakeProgramImage(), named[0].section)
                                       : writeMulti(fakeProgramImage(), named);
        return write(dir + "/" + name + ".exe", file);
    };
    for (const SoundCase& c : kSounds)
        if (!recording(c.name, {{&c, 1.5}})) return false;
    // A length the file cannot justify: the decoder tells it, but the samples are what the blocks hold.
    if (!recording("ima-adpcm-fact-too-long", {{&kSounds[8], 1.5}}, 0x7FFFFFFF)) return false;
    return recording("two-sections", {{&kSounds[1], 1.5}, {&kSounds[9], 1.0}});
}

// A recording of 12 frames of 64 x 48 whose frame 5 carries a cursor shape that is no icon file
// (its directory's type word damaged): `screenreel frames` reports "cursor shape: not an icon or
// cursor file" for it and goes on.
Bytes damagedCursorRecording() {
    FrameFormat format;
    format.width = 64;
    format.height = 48;
    format.codec = BlockCodec::Zlib;
    FrameRecordWriter writer(format);
    Bitmap arrow(32, 32, 0x00000000u);
    for (std::int32_t y = 0; y < 6; ++y)
        for (std::int32_t x = 0; x <= y; ++x) arrow.row(y)[x] = 0xFFFFFFFFu;
    const Bytes icon = encodeCursorIcon(arrow);
    Bytes damaged = icon;
    damaged[2] = 7;  // the directory's type: 1 icon, 2 cursor
    Bitmap screen(format.width, format.height, 0xFF336699u);
    for (std::int32_t n = 0; n < 12; ++n) {
        writer.beginRecord(n, 4 + 3 * n, 4 + 2 * n, n == 0 ? ByteSpan(icon) : n == 4 ? ByteSpan(damaged) : ByteSpan());
        if (n == 0) {
            writer.addBlock({0, 0, format.width, format.height}, screen);
        } else {
            Bitmap block(8, 8, 0xFF000000u | static_cast<std::uint32_t>(n * 0x151515));
            writer.addBlock({4 * n, 2 * n, 4 * n + 8, 2 * n + 8}, block);
        }
        writer.endRecord();
    }
    SectionSpec s;
    s.settings = defaultSettings("Damaged cursor");
    s.settings.blockCodec = static_cast<std::int32_t>(format.codec);
    s.frameWidth = format.width;
    s.frameHeight = format.height;
    s.frameCount = 12;
    s.framePeriod = 100;
    s.cursorFlag = 1;
    s.frameRecords = writer.takeRecords();
    s.keyFrameIndexText = keyFrameText({KeyFrame{0, static_cast<std::int32_t>(kFirstRecordOffset)}});
    s.clickListText = clickText({});
    return writeSingle(fakeProgramImage(), s);
}

// 160 x 120, 24 frames of 100 ms, each a new picture of grey noise over bands of a few levels: every
// bit the encoder spends shows in the picture, so a bitrate chosen too low for a small picture
// costs several dB.
Bytes noisyRecording() {
    FrameFormat format;
    format.width = 160;
    format.height = 120;
    format.codec = BlockCodec::Zlib;
    format.cursor = false;
    FrameRecordWriter writer(format);
    std::uint32_t state = 0x2545F491u;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    Bitmap picture(format.width, format.height, 0xFF000000u);
    for (std::int32_t n = 0; n < 24; ++n) {
        for (std::int32_t y = 0; y < format.height; ++y) {
            const std::uint32_t band = static_cast<std::uint32_t>((y / 20 + n) % 6) * 36;
            for (std::int32_t x = 0; x < format.width; ++x) {
                const std::uint32_t v = std::min<std::uint32_t>(255, band + (next() & 0x7F));
                picture.row(y)[x] = 0xFF000000u | v << 16 | v << 8 | v;
            }
        }
        writer.beginRecord(n);
        writer.addBlock({0, 0, format.width, format.height}, picture);
        writer.endRecord();
    }
    SectionSpec s;
    s.settings = defaultSettings("Noise");
    s.settings.blockCodec = static_cast<std::int32_t>(format.codec);
    s.frameWidth = format.width;
    s.frameHeight = format.height;
    s.frameCount = 24;
    s.framePeriod = 100;
    s.cursorFlag = 0;
    s.frameRecords = writer.takeRecords();
    s.keyFrameIndexText = keyFrameText({KeyFrame{0, static_cast<std::int32_t>(kFirstRecordOffset)}});
    s.clickListText = clickText({});
    return writeSingle(fakeProgramImage(), s);
}

// DIR/budget: files of a few hundred kilobytes that ask the page for much work or memory, each
// within the page's budgets:
//   key-frame-lines.exe   2 million lines of key-frame list (one mark per line would be 2 million
//                         elements)
//   many-key-frames.exe   5000 frames, every one a key frame: more key frames than the seek bar
//                         has pixels
//   sound-bomb.exe        400 MB of silence as a sound packed in zlib chunks (0.5 MB)
//   huge-caption.exe      a caption of 20 characters at 3000 points on a frame of 160 x 120
//   huge-frame.exe        one frame of 16384 x 16384
bool writeBudgetRecordings(const std::string& dir) {
    namespace fixture = sr::engine::test;
    {
        fixture::RecordingSpec r;
        r.frameCount = 12;
        SectionSpec s = fixture::makeSection(r);
        std::string lines = s.keyFrameIndexText;
        lines.reserve(lines.size() + 2'000'000 * 3);
        for (int i = 0; i < 2'000'000; ++i) lines += "0\r\n";
        s.keyFrameIndexText = std::move(lines);
        if (!write(dir + "/key-frame-lines.exe", writeSingle(fakeProgramImage(), s))) return false;
    }
    {
        fixture::RecordingSpec r;
        r.width = 32;
        r.height = 24;
        r.frameCount = 5000;
        r.period = 10;
        r.cursor = false;
        for (std::int32_t n = 1; n < r.frameCount; ++n) r.keyFrames.push_back(n);
        if (!write(dir + "/many-key-frames.exe", fixture::makeSingle(r))) return false;
    }
    {
        // 200 million silent samples: a WAV of 400,000,000 bytes (382 MB of 2^20), packed into zlib
        // chunks of 125000 bytes.
        fixture::RecordingSpec r;
        r.frameCount = 12;
        SectionSpec s = fixture::makeSection(r);
        s.sound = SoundSpec{pcmWav(std::vector<std::int16_t>(200'000'000), 44100, 2), 2, 125000};
        if (!write(dir + "/sound-bomb.exe", writeSingle(fakeProgramImage(), s))) return false;
    }
    {
        fixture::RecordingSpec r;
        r.width = 160;
        r.height = 120;
        r.frameCount = 6;
        // As long as a caption can be (40 bytes of GBK): 80000 pixels across, more than a canvas
        // may be.
        r.caption.text = "录屏录屏录屏录屏录屏录屏录屏录屏录屏录屏";
        r.caption.x = 8;
        r.caption.y = 8;
        r.caption.fontSize = 3000;
        r.caption.colour = 0x0000FFFF;
        r.settings.showTime = 1;
        if (!write(dir + "/huge-caption.exe", fixture::makeSingle(r))) return false;
    }
    {
        fixture::RecordingSpec r;
        r.width = 16384;
        r.height = 16384;
        r.frameCount = 1;
        r.cursor = false;
        if (!write(dir + "/huge-frame.exe", fixture::makeSingle(r))) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: web_test_recordings DIR\n";
        return 2;
    }
    const std::string dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir + "/malformed", ec);
    std::filesystem::create_directories(dir + "/sound", ec);
    std::filesystem::create_directories(dir + "/broken", ec);
    std::filesystem::create_directories(dir + "/budget", ec);
    std::filesystem::create_directories(dir + "/export", ec);
    const struct {
        BlockCodec codec;
        const char* name;
    } codecs[] = {{BlockCodec::Jpeg, "jpeg"}, {BlockCodec::WordRle, "wordrle"}, {BlockCodec::Zlib, "zlib"},
                  {BlockCodec::ZlibAlt, "zlibalt"}};
    constexpr std::uint32_t kScrambleNumber = 731952;
    for (const auto& c : codecs) {
        for (bool scrambled : {false, true}) {
            const AccessMode access = scrambled ? AccessMode::Scrambled : AccessMode::Open;
            const std::string key = scrambled ? std::to_string(kScrambleNumber) : "";
            std::vector<NamedSection> named;
            for (int i = 0; i < 2; ++i)
                named.push_back({"第 " + std::to_string(i + 1) + " 节", section(c.codec, i, access, key), std::nullopt});
            Bytes file = writeMulti(fakeProgramImage(), named, scrambled ? kScrambleNumber : 0, 0);
            if (!write(dir + "/" + c.name + (scrambled ? "-scrambled" : "-open") + ".exe", file)) return 1;
        }
    }
    const std::string password = "密码 pw";
    Bytes key = gbkText(password, 20);
    SectionSpec s = section(BlockCodec::Zlib, 0, AccessMode::Password, std::string(key.begin(), key.end()));
    if (!write(dir + "/password.exe", writeSingle(fakeProgramImage(), s, 0, digestOfPassword(password)))) return 1;

    // Broken files, made from the first good one.
    Bytes good;
    {
        std::vector<NamedSection> named;
        for (int i = 0; i < 2; ++i)
            named.push_back({"第 " + std::to_string(i + 1) + " 节", section(BlockCodec::Zlib, i, AccessMode::Open, ""), std::nullopt});
        good = writeMulti(fakeProgramImage(), named, 0, 0);
    }
    const std::string text = "This is a text file, not a recording.\n";
    Bytes damagedEnd = good;
    for (std::size_t i = damagedEnd.size() - 40; i < damagedEnd.size(); ++i) damagedEnd[i] ^= 0x5A;
    Bytes damagedTable = good;
    for (std::size_t i = damagedTable.size() - 120; i < damagedTable.size() - 70; ++i) damagedTable[i] = 0xFF;
    const struct {
        const char* name;
        Bytes bytes;
    } broken[] = {
        {"empty.exe", {}},
        {"text.txt", Bytes(text.begin(), text.end())},
        {"program-only.exe", fakeProgramImage()},
        {"cut-in-half.exe", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))},
        {"last-byte-missing.exe", Bytes(good.begin(), good.end() - 1)},
        {"damaged-end.exe", damagedEnd},
        {"damaged-table.exe", damagedTable},
    };
    for (const auto& b : broken)
        if (!write(dir + "/malformed/" + b.name, b.bytes)) return 1;
    {
        sr::engine::test::RecordingSpec recording;
        recording.codec = BlockCodec::Zlib;
        Bytes notZlib;
        for (int i = 0; i < 12; ++i) notZlib.push_back(static_cast<std::uint8_t>(i));
        recording.storedBlocks = {{5, notZlib}};
        if (!write(dir + "/broken/broken-block.exe", sr::engine::test::makeSingle(recording))) return 1;
    }
    if (!write(dir + "/broken/damaged-cursor.exe", damagedCursorRecording())) return 1;
    if (!write(dir + "/export/noisy.exe", noisyRecording())) return 1;
    if (!writeBudgetRecordings(dir + "/budget")) return 1;
    return writeSoundRecordings(dir + "/sound") ? 0 : 1;
}
