// Writes the seed corpora of the fuzz targets: small, valid inputs made by the writer, so that the
// fuzzers start from every structure the readers know.
//
//   make_fuzz_seeds CORPUS_DIR     (creates CORPUS_DIR/<target>/seed-*.bin)

#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "authoring/block_encoder.h"
#include "authoring/screen_recording.h"
#include "authoring/wav_writer.h"
#include "authoring/writer.h"

namespace {

namespace fs = std::filesystem;
using namespace sr;
using namespace sr::authoring;

// Truncates a seed of the same name, so a repeated run replaces the files it writes and leaves
// others in the corpus alone.
void save(const fs::path& dir, const std::string& target, const std::string& name, const Bytes& bytes) {
    fs::create_directories(dir / target);
    std::ofstream f(dir / target / ("seed-" + name + ".bin"), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each channel gets its own gradient, wrapped to 8 bits by the casts: with x = 37 and seed 0, 37 *
// 7 = 259 becomes 3. The seed shifts two of the three channels.
Bitmap pattern(std::int32_t w, std::int32_t h, std::uint32_t seed) {
    Bitmap b(w, h);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            b.row(y)[x] = argb(static_cast<std::uint8_t>(x * 7 + seed), static_cast<std::uint8_t>(y * 5),
                               static_cast<std::uint8_t>((x ^ y) + seed * 3));
    return b;
}

// Stays within the bounds of fuzz_frames: 64 x 64 is 4096 pixels, under its limit of 1 << 20, and
// six frames are below its cap of 64. A `soundCodec` of 0 leaves the section without sound.
SectionSpec smallRecording(BlockCodec codec, bool cursor, int soundCodec, std::uint32_t seed) {
    ScreenRecordingParams p;
    p.width = 64;
    p.height = 64;
    p.frameCount = 6;
    p.framePeriod = 100;
    p.keyFrameInterval = 3;
    p.codec = codec;
    p.cursor = cursor;
    p.seed = seed;
    SectionSpec s = screenRecordingSection(p);
    s.caption.text = "seed";
    if (soundCodec) {
        std::vector<std::int16_t> samples(300);
        // The subtraction is unsigned and wraps below zero; the cast to 16 bits brings the
        // negative value back. Sample 0 is -1000, sample 20 is 1940 - 1000 = 940, and sample 21
        // drops to 37 - 1000 = -963.
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>((i * 97) % 2000 - 1000);
        s.sound = SoundSpec{pcmWav(samples, 8000), soundCodec, 256};
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_fuzz_seeds CORPUS_DIR\n";
        return 2;
    }
    const fs::path dir = argv[1];
    const Bytes image = fakeProgramImage(64);

    // Whole player files: container and frame stream targets.
    int n = 0;
    for (BlockCodec codec : {BlockCodec::Jpeg, BlockCodec::WordRle, BlockCodec::Zlib}) {
        for (bool cursor : {true, false}) {
            // 1 + n % 3 walks the sound codings 1, 2, 3, 1, 2, 3 over the six files, so each
            // picture codec meets two of them. n also names the file, so it must advance once per
            // file or seeds overwrite each other.
            Bytes single = writeSingle(image, smallRecording(codec, cursor, 1 + n % 3, static_cast<std::uint32_t>(n)));
            save(dir, "fuzz_container", "single-" + std::to_string(n), single);
            save(dir, "fuzz_frames", "single-" + std::to_string(n), single);
            ++n;
        }
    }
    std::vector<NamedSection> sections{{"one", smallRecording(BlockCodec::Zlib, true, 2, 7), std::nullopt},
                                       {"two", smallRecording(BlockCodec::WordRle, false, 0, 8), 1000}};
    // The password has to be the "pw" that fuzz_frames uses for password files, or its decoder
    // would work with the wrong key.
    Bytes multi = writeMulti(image, sections, 0, digestOfPassword("pw"));
    save(dir, "fuzz_container", "multi", multi);
    save(dir, "fuzz_frames", "multi", multi);
    Bytes scrambled = writeSingle(image, smallRecording(BlockCodec::Zlib, true, 0, 9), 12345);
    save(dir, "fuzz_frames", "scrambled", scrambled);

    // Sound blocks: the first byte picks the coding (1, 2, other), then the block after the word.
    const Bytes wav = demoTuneWav(0.05, 8000);
    for (int codec : {1, 2, 3}) {
        // fuzz_sound indexes its table {1, 2, 3} with this byte modulo 3, so coding 2 is stored as
        // 1.
        Bytes input{static_cast<std::uint8_t>(codec - 1)};
        Bytes block = encodeSound(SoundSpec{wav, codec, 300});
        input.insert(input.end(), block.begin(), block.end());
        save(dir, "fuzz_sound", "codec" + std::to_string(codec), input);
    }

    // WAV files as the sound codings hold them: PCM of one and two channels.
    std::vector<std::int16_t> tone(400);
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int16_t>((i * 331) % 8000 - 4000);
    save(dir, "fuzz_wav", "pcm-mono", pcmWav(tone, 8000, 1));
    save(dir, "fuzz_wav", "pcm-stereo", pcmWav(tone, 11025, 2));

    // Blocks: codec, access mode, width and height bytes, then the stored block.
    for (BlockCodec codec : {BlockCodec::Jpeg, BlockCodec::WordRle, BlockCodec::Zlib, BlockCodec::ZlibAlt}) {
        Bitmap pic = pattern(20, 12, static_cast<std::uint32_t>(codec));
        Bytes block = encodeBlock(codec, pic);
        // fuzz_block adds 1 to each size, so 19 and 11 stand for the 20 x 12 of the pattern and
        // must change with it. The zeros choose open access and leave the high size bits clear.
        Bytes input{static_cast<std::uint8_t>(codec), 0, 19, 0, 11};
        input.insert(input.end(), block.begin(), block.end());
        save(dir, "fuzz_block", "codec" + std::to_string(static_cast<int>(codec)), input);
    }

    // Pictures: BMP, JPEG, ICO.
    save(dir, "fuzz_bmp", "565", encodeBmp565(pattern(9, 5, 1)));
    save(dir, "fuzz_jpeg", "q90", encodeJpeg(pattern(24, 16, 2)));
    for (int bpp : {1, 4, 8, 24, 32}) {
        Bitmap pic = pattern(16, 16, static_cast<std::uint32_t>(bpp));
        if (bpp < 24)  // few colours for the palettes
            for (auto& p : pic.pixels) p = (p & 0x80) ? 0xFFFFFFFFu : 0xFF000000u;
        // Set after the reduction, which would turn a 0 into opaque black (0xFF000000); this way
        // one pixel keeps zero alpha.
        pic.row(0)[0] = 0;
        save(dir, "fuzz_ico", "bpp" + std::to_string(bpp), encodeIco({IconImageSpec{pic, bpp}}));
    }
    save(dir, "fuzz_ico", "png", encodeIco({IconImageSpec{pattern(16, 16, 3), 32, true}}));
    save(dir, "fuzz_ico", "cursor", arrowCursorIcon());
    std::cout << "seeds written to " << dir.string() << '\n';
    return 0;
}
