// Decoding one frame-sized block (1920 x 1080, a screen-like picture) per codec, against zlib's
// bare `uncompress` of the same block's stream. Throughput is given in bytes of decoded 32-bit
// picture per second (8 294 400 bytes a frame), for every benchmark alike, so the figures compare
// directly: the whole decode of codec 2 should be no slower than the bare `uncompress`.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>

#include "authoring/block_encoder.h"
#include "container/block_codec.h"
#include "container/bmp_loader.h"
#include "container/word_rle.h"

namespace {

using namespace sr;

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;
constexpr std::int64_t kPictureBytes = std::int64_t{kWidth} * kHeight * 4;

void fill(Bitmap& b, std::int32_t x0, std::int32_t y0, std::int32_t w, std::int32_t h, std::uint32_t colour) {
    for (std::int32_t y = y0; y < y0 + h; ++y) {
        for (std::int32_t x = x0; x < x0 + w; ++x) b.row(y)[x] = colour;
    }
}

// A desktop: wallpaper gradient, a taskbar with icons, three windows with title bars, text lines
// and a photo.
Bitmap screenFrame() {
    std::mt19937 rng(2024);
    Bitmap b(kWidth, kHeight);
    for (std::int32_t y = 0; y < kHeight; ++y) {
        fill(b, 0, y, kWidth, 1, argb(0x10, static_cast<std::uint8_t>(0x30 + y / 12), static_cast<std::uint8_t>(0x60 + y / 8)));
    }
    fill(b, 0, kHeight - 40, kWidth, 40, argb(0x20, 0x20, 0x28));
    for (int icon = 0; icon < 12; ++icon) {
        for (std::int32_t y = 0; y < 32; ++y) {
            for (std::int32_t x = 0; x < 32; ++x) b.row(kHeight - 36 + y)[60 + icon * 44 + x] = 0xFF000000u | (rng() & 0xFFFFFF);
        }
    }
    struct Window {
        std::int32_t x, y, w, h;
    };
    for (Window win : {Window{80, 60, 1100, 760}, Window{700, 200, 900, 600}, Window{1300, 90, 560, 420}}) {
        for (std::int32_t x = 0; x < win.w; ++x) {
            fill(b, win.x + x, win.y, 1, 30, argb(0x20, static_cast<std::uint8_t>(0x50 + x * 100 / win.w), 0xC0));
        }
        fill(b, win.x, win.y + 30, win.w, win.h - 30, 0xFFFFFFFF);
        // Text: lines of 8 x 16 glyph cells with sparse dark strokes.
        for (std::int32_t line = win.y + 44; line + 16 < win.y + win.h - 10; line += 20) {
            std::int32_t length = static_cast<std::int32_t>(rng() % (win.w / 8 - 4));
            for (std::int32_t cell = 0; cell < length; ++cell) {
                if (rng() % 7 == 0) continue;  // a space
                for (std::int32_t y = 3; y < 14; ++y) {
                    std::uint32_t bits = rng();
                    for (std::int32_t x = 1; x < 7; ++x) {
                        if ((bits >> x) & 1 && (bits >> (x + 8)) & 1) b.row(line + y)[win.x + 10 + cell * 8 + x] = argb(0x20, 0x20, 0x20);
                    }
                }
            }
        }
    }
    // A photo: smooth value noise.
    for (std::int32_t y = 0; y < 300; ++y) {
        for (std::int32_t x = 0; x < 400; ++x) {
            std::uint8_t v = static_cast<std::uint8_t>(128 + 60 * std::sin(x * 0.05) * std::cos(y * 0.07) + rng() % 24);
            b.row(260 + y)[760 + x] = argb(v, static_cast<std::uint8_t>(v * 3 / 4), static_cast<std::uint8_t>(255 - v));
        }
    }
    return b;
}

const Bitmap& frame() {
    static const Bitmap picture = screenFrame();
    return picture;
}

const Bytes& block(BlockCodec codec) {
    static Bytes blocks[4] = {
        authoring::encodeBlock(BlockCodec::Jpeg, frame()),
        authoring::encodeBlock(BlockCodec::WordRle, frame()),
        authoring::encodeBlock(BlockCodec::Zlib, frame()),
        Bytes{},
    };
    return blocks[static_cast<int>(codec)];
}

// The same picture in a BMP laid out otherwise (pixel bits at 70, not 66): decoded by the general
// path, the whole 16-bit picture first and then the loader, for comparison with the piecewise path.
const Bytes& generalBlock(BlockCodec codec) {
    static Bytes blocks[3] = {};
    Bytes& b = blocks[static_cast<int>(codec)];
    if (b.empty()) {
        Bytes bmp = authoring::encodeBmp565(frame());
        bmp[10] = 70;
        bmp.insert(bmp.begin() + 66, 4, 0);
        b = authoring::encodeBmpBlock(codec, bmp);
    }
    return b;
}

void report(benchmark::State& state, BlockCodec codec) {
    state.SetBytesProcessed(state.iterations() * kPictureBytes);
    state.counters["block_bytes"] = static_cast<double>(block(codec).size());
}

// The hot path: one decoder and one frame-sized bitmap kept from block to block.
void BM_DecodeBlock(benchmark::State& state) {
    const BlockCodec codec = static_cast<BlockCodec>(state.range(0));
    Bytes data = block(codec);  // an open recording: decoding leaves the bytes as they are
    BlockDecoder decoder;
    Bitmap out;
    for (auto _ : state) {
        auto ok = decoder.decode(static_cast<std::int32_t>(codec), data, kWidth, kHeight, BlockAccess::open(), out);
        if (!ok) state.SkipWithError(ok.error().message.c_str());
        benchmark::DoNotOptimize(out.pixels.data());
    }
    report(state, codec);
}
BENCHMARK(BM_DecodeBlock)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_DecodeBlockGeneralPath(benchmark::State& state) {
    const BlockCodec codec = static_cast<BlockCodec>(state.range(0));
    Bytes data = generalBlock(codec);
    BlockDecoder decoder;
    Bitmap out;
    for (auto _ : state) {
        auto ok = decoder.decode(static_cast<std::int32_t>(codec), data, kWidth, kHeight, BlockAccess::open(), out);
        if (!ok) state.SkipWithError(ok.error().message.c_str());
        benchmark::DoNotOptimize(out.pixels.data());
    }
    state.SetBytesProcessed(state.iterations() * kPictureBytes);
}
BENCHMARK(BM_DecodeBlockGeneralPath)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// decodeblock as it stands: fresh buffers and a fresh bitmap for every block.
void BM_DecodeBlockFresh(benchmark::State& state) {
    const BlockCodec codec = static_cast<BlockCodec>(state.range(0));
    Bytes data = block(codec);
    for (auto _ : state) {
        auto bitmap = decodeblock(static_cast<std::int32_t>(codec), data, kWidth, kHeight, BlockAccess::open());
        if (!bitmap) state.SkipWithError(bitmap.error().message.c_str());
        benchmark::DoNotOptimize(bitmap->pixels.data());
    }
    report(state, codec);
}
BENCHMARK(BM_DecodeBlockFresh)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// zlib's bare `uncompress` of the codec 2 block's stream into E + 1 bytes: the reference.
void BM_ZlibUncompress(benchmark::State& state) {
    const Bytes& data = block(BlockCodec::Zlib);
    const std::uint32_t expanded = loadU32(data.data());
    Bytes out(expanded + 1);
    for (auto _ : state) {
        uLongf size = static_cast<uLongf>(out.size());
        int status = uncompress(out.data(), &size, data.data() + 4, static_cast<uLong>(data.size() - 4));
        if (status != Z_OK) state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(out.data());
    }
    report(state, BlockCodec::Zlib);
    state.counters["expanded_bytes"] = expanded;
}
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);

// The two steps after inflating, apart: run-length expansion and BMP loading.
void BM_ExpandWordRle(benchmark::State& state) {
    const Bytes& code = block(BlockCodec::WordRle);
    std::vector<std::uint16_t> words(static_cast<std::size_t>(*blockCapacityWords(kWidth, kHeight)));
    for (auto _ : state) {
        auto n = expandWordRle(code, words);
        benchmark::DoNotOptimize(words.data());
        benchmark::DoNotOptimize(n);
    }
    report(state, BlockCodec::WordRle);
}
BENCHMARK(BM_ExpandWordRle)->Unit(benchmark::kMillisecond);

void BM_LoadBmp565(benchmark::State& state) {
    const Bytes bmp = authoring::encodeBmp565(frame());
    Bitmap out;
    for (auto _ : state) {
        auto ok = loadBmpInto(bmp, out);
        benchmark::DoNotOptimize(out.pixels.data());
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(state.iterations() * kPictureBytes);
}
BENCHMARK(BM_LoadBmp565)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
