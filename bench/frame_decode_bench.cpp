// Sequential playback decoding: every frame of a full-HD screen-like recording (1200 frames, two
// minutes at 10 frames/s, a key frame every 100 frames) read with `readframe`, per block codec, in
// frames per second and in bytes of composed 32-bit picture per second (frame count x 1920 x 1080 x
// 4), in CPU time. Beside it, zlib's bare `uncompress` of the same codec 2 blocks, collected once: the share of
// the decoding that inflating alone takes. peak_rss_MB is the process's peak resident size (it
// includes generating and holding the three recordings).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <map>
#include <memory>

#include "authoring/frame_encoder.h"
#include "authoring/screen_recording.h"
#include "authoring/writer.h"
#include "container/container.h"
#include "container/frame_reader.h"

namespace {

using namespace sr;

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;
constexpr std::int32_t kFrames = 1200;
constexpr std::int32_t kKeyFrameInterval = 100;
constexpr std::int64_t kPictureBytes = std::int64_t{kWidth} * kHeight * 4;
constexpr BlockCodec kCodecs[] = {BlockCodec::WordRle, BlockCodec::Zlib, BlockCodec::Jpeg};

struct Recording {
    std::unique_ptr<MemorySource> file;
    SectionPayload section;
};

struct Data {
    std::map<BlockCodec, Recording> recordings;
    std::vector<ByteSpan> zlibBlocks;  // the block data of every codec 2 block, into the file's bytes
    double generateSeconds = 0;
};

// The block data of every record of an open, cursor-recorded section, in stored order.
std::vector<ByteSpan> collectBlocks(const Recording& r) {
    std::vector<ByteSpan> blocks;
    ByteSpan bytes = r.file->bytes();
    std::int64_t pos = r.section.framesPos();
    auto i32 = [&] {
        const std::int32_t v = loadI32(bytes.data() + pos);
        pos += 4;
        return v;
    };
    auto block = [&] {
        const std::int32_t size = i32();
        blocks.push_back(bytes.subspan(static_cast<std::size_t>(pos), static_cast<std::size_t>(size)));
        pos += size;
    };
    for (std::int32_t n = 0; n < r.section.header.frameCount; ++n) {
        pos += 8;                // cursor x and y
        pos += i32();            // icon
        if (n == 0) {
            block();
            pos += 4;
            continue;
        }
        while (i32() > 0) {
            pos += 16;           // rectangle
            block();
        }
    }
    return blocks;
}

const Data& data() {
    static const Data d = [] {
        Data d;
        const auto start = std::chrono::steady_clock::now();
        authoring::ScreenRecordingParams params;
        params.width = kWidth;
        params.height = kHeight;
        params.frameCount = kFrames;
        params.keyFrameInterval = kKeyFrameInterval;
        std::vector<authoring::FrameEncoder> encoders;
        for (BlockCodec codec : kCodecs) {
            params.codec = codec;
            encoders.emplace_back(authoring::screenEncoderOptions(params));
        }
        authoring::ScreenRecording recording(params);
        while (!recording.done()) {
            const authoring::ScreenFrame& f = recording.next();
            for (auto& e : encoders) e.addFrame(f.picture, f.cursorX, f.cursorY, f.cursorIcon);
        }
        for (std::size_t i = 0; i < encoders.size(); ++i) {
            authoring::SectionSpec sectionSpec;
            sectionSpec.settings = authoring::defaultSettings("Bench");
            authoring::fillSection(sectionSpec, encoders[i].finish(), 100);
            sectionSpec.clickListText = authoring::clickText(recording.clicks());
            Recording& r = d.recordings[kCodecs[i]];
            r.file = std::make_unique<MemorySource>(authoring::writeSingle(authoring::fakeProgramImage(), sectionSpec));
            auto info = readContainer(*r.file);
            auto section = info ? readSection(*r.file, info->sections.at(0).range) : Result<SectionPayload>(info.error());
            if (!section) {
                std::fprintf(stderr, "cannot read the generated recording: %s\n", section.error().message.c_str());
                std::abort();
            }
            r.section = std::move(*section);
        }
        d.zlibBlocks = collectBlocks(d.recordings.at(BlockCodec::Zlib));
        d.generateSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "generated %d frames of %d x %d in three codecs in %.1f s\n", kFrames, kWidth, kHeight,
                     d.generateSeconds);
        return d;
    }();
    return d;
}

double peakRssMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// The machine is shared, so passes are timed in this thread's CPU time (the benchmarks' rates use
// CPU time too): decoding runs on one thread.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds per pass, kept for the comparison printed at the end: the mean, and the fastest pass,
// which other work on the machine disturbs least (it takes cache and memory bandwidth, which the
// decoding's frame-sized writes feel more than inflating into a small buffer).
std::map<std::string, double> secondsPerPass;
std::map<std::string, double> fastestPass;

// Times passes in this thread's CPU time.
struct PassTimer {
    double total = 0;
    double fastest = 1e300;
    double start = 0;
    void begin() { start = threadSeconds(); }
    void end() {
        const double t = threadSeconds() - start;
        total += t;
        fastest = std::min(fastest, t);
    }
};

void report(benchmark::State& state, const std::string& name, const PassTimer& timer) {
    state.SetBytesProcessed(state.iterations() * kFrames * kPictureBytes);
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_rss_MB"] = peakRssMegabytes();
    secondsPerPass[name] = timer.total / static_cast<double>(state.iterations());
    fastestPass[name] = timer.fastest;
}

void BM_ReadFrames(benchmark::State& state) {
    const BlockCodec codec = static_cast<BlockCodec>(state.range(0));
    const Recording& r = data().recordings.at(codec);
    std::int64_t failures = 0;
    FrameReaderHooks hooks;  // nothing asks for the blocks' own pictures, as in `frames` and `export`
    hooks.blockFailed = [&](const BlockFailure&) { ++failures; };
    hooks.cursorFailed = [&](const CursorFailure&) { ++failures; };
    PassTimer timer;
    for (auto _ : state) {
        timer.begin();
        FrameReader reader(*r.file, r.section, BlockAccess::open(), hooks);
        auto ok = reader.startAtFrame0();
        for (std::int32_t n = 1; ok && n < kFrames; ++n) ok = reader.readframe(n);
        if (!ok) state.SkipWithError(ok.error().message.c_str());
        benchmark::DoNotOptimize(reader.frameBitmap().pixels.data());
        timer.end();
    }
    if (failures > 0) state.SkipWithError("blocks failed to decode");
    report(state, "codec" + std::to_string(state.range(0)), timer);
    state.counters["file_MB"] = static_cast<double>(r.file->size()) / 1e6;
}
BENCHMARK(BM_ReadFrames)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond);

// zlib alone: `uncompress` of each codec 2 block's stream into E + 1 bytes, as the decoder sizes it.
void BM_ZlibUncompressBlocks(benchmark::State& state) {
    const std::vector<ByteSpan>& blocks = data().zlibBlocks;
    std::uint32_t largest = 0;
    std::int64_t inflated = 0;
    for (ByteSpan b : blocks) {
        largest = std::max(largest, loadU32(b.data()));
        inflated += loadU32(b.data());
    }
    Bytes out(largest + 1);
    PassTimer timer;
    for (auto _ : state) {
        timer.begin();
        for (ByteSpan b : blocks) {
            uLongf size = static_cast<uLongf>(loadU32(b.data()) + 1);
            if (uncompress(out.data(), &size, b.data() + 4, static_cast<uLong>(b.size() - 4)) != Z_OK) {
                state.SkipWithError("uncompress failed");
            }
        }
        benchmark::DoNotOptimize(out.data());
        timer.end();
    }
    report(state, "uncompress", timer);
    state.counters["blocks"] = static_cast<double>(blocks.size());
    state.counters["inflated_MB"] = static_cast<double>(inflated) / 1e6;
    if (secondsPerPass.count("codec2")) {
        state.counters["codec2_over_uncompress"] = secondsPerPass["codec2"] / secondsPerPass["uncompress"];
    }
}
BENCHMARK(BM_ZlibUncompressBlocks)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (secondsPerPass.count("codec2") && secondsPerPass.count("uncompress")) {
        std::printf("codec 2: whole decoding %.1f ms, bare uncompress of its blocks %.1f ms per pass: ratio %.2f\n",
                    secondsPerPass["codec2"] * 1e3, secondsPerPass["uncompress"] * 1e3,
                    secondsPerPass["codec2"] / secondsPerPass["uncompress"]);
        std::printf("codec 2: fastest passes %.1f ms and %.1f ms: ratio %.2f\n", fastestPass["codec2"] * 1e3,
                    fastestPass["uncompress"] * 1e3, fastestPass["codec2"] / fastestPass["uncompress"]);
    }
    std::printf("peak RSS %.0f MB\n", peakRssMegabytes());
    return 0;
}
