// Sound extraction throughput for each sound coding, beside the bare work it cannot avoid: a plain
// copy of the same bytes (stored coding) and zlib's uncompress of the same chunks alone (zlib
// chunks). Also: opening a 1 GB player file and listing its sections. And the sound at a speed: the
// time stretcher's processor time per second of sound at 1.5x and 2x (goal: below 1 % of one core,
// shown as core_share), and the gap in the output when the speed changes while the sound plays
// (the wave-audio device on SDL's dummy output; goal: under 100 ms).
//
// Run: build/release/bench/sound_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>
#include <cstring>
#include <filesystem>
#include <map>

#include "authoring/writer.h"
#include "container/byte_source.h"
#include "container/section.h"
#include "container/sound.h"
#include "platform/sdl_wave_audio.h"
#include "platform/tempo_stretcher.h"

namespace {

using namespace sr;

constexpr std::size_t kWavSize = 100u * 1000 * 1000;

// 16-bit stereo PCM of a few mixed tones with a little noise: compresses like real sound does.
Bytes makeWav(std::size_t size) {
    Bytes b(size);
    std::uint32_t noise = 1;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        double t = static_cast<double>(i / 4) / 22050.0;
        noise = noise * 1664525u + 1013904223u;
        double v = 6000 * std::sin(2 * 3.14159 * 440 * t) + 3000 * std::sin(2 * 3.14159 * 660 * t) +
                   static_cast<double>((noise >> 20) & 0xFF) - 128;
        auto s = static_cast<std::int16_t>(v);
        b[i] = static_cast<std::uint8_t>(s & 0xFF);
        b[i + 1] = static_cast<std::uint8_t>((s >> 8) & 0xFF);
    }
    std::memcpy(b.data(), "RIFF", 4);
    return b;
}

struct Fixture {
    Bytes wav;
    Bytes file;
    SectionPayload section;
};

const Fixture& fixture(int codec) {
    static std::map<int, Fixture> cache;
    auto it = cache.find(codec);
    if (it != cache.end()) return it->second;
    static const Bytes wav = makeWav(kWavSize);
    authoring::SectionSpec s;
    s.settings = authoring::defaultSettings("bench");
    s.frameWidth = 16;
    s.frameHeight = 16;
    s.frameCount = 1;
    s.framePeriod = 100;
    s.frameRecords = Bytes(8, 0);
    s.sound = authoring::SoundSpec{wav, codec};
    Fixture f;
    f.wav = wav;
    f.file = authoring::writeSingle(authoring::fakeProgramImage(), s);
    MemorySource src = MemorySource::borrow(f.file);
    auto c = readContainer(src);
    auto p = readSection(src, c->sections[0].range);
    f.section = p.value();
    return cache.emplace(codec, std::move(f)).first->second;
}

void extract(benchmark::State& state, int codec) {
    const Fixture& f = fixture(codec);
    MemorySource src = MemorySource::borrow(f.file);
    std::size_t written = 0;
    for (auto _ : state) {
        written = 0;
        auto r = extractsound(src, f.section, [&](std::span<const std::uint8_t> b) -> Result<void> {
            written += b.size();
            benchmark::DoNotOptimize(b.data());
            return {};
        });
        if (!r || written != f.wav.size()) state.SkipWithError("extraction failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}

void BM_ExtractStored(benchmark::State& state) { extract(state, 1); }
void BM_ExtractZlibChunks(benchmark::State& state) { extract(state, 2); }
void BM_ExtractHuffman(benchmark::State& state) { extract(state, 3); }

// The floor for the stored coding: copying the same bytes in the same portions.
void BM_PlainCopy(benchmark::State& state) {
    const Fixture& f = fixture(1);
    Bytes portion(kSoundPortion);
    for (auto _ : state) {
        for (std::size_t off = 0; off < f.wav.size(); off += kSoundPortion) {
            std::size_t n = std::min<std::size_t>(kSoundPortion, f.wav.size() - off);
            std::memcpy(portion.data(), f.wav.data() + off, n);
            benchmark::DoNotOptimize(portion.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.wav.size()));
}

// The floor for the zlib coding: uncompress of the same chunks, already in memory.
void BM_BareUncompress(benchmark::State& state) {
    const Fixture& f = fixture(2);
    // Walk the chunk list of the sound block: N, then (C, bytes) pairs.
    const std::uint8_t* p = f.file.data() + f.section.soundPos();
    std::int32_t n = loadI32(p);
    std::vector<std::pair<const std::uint8_t*, std::int32_t>> chunks;
    p += 4;
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t c = loadI32(p);
        chunks.emplace_back(p + 4, c);
        p += 4 + c;
    }
    Bytes out(kMaxSoundChunkOut);
    std::size_t total = 0;
    for (auto _ : state) {
        total = 0;
        for (auto [data, size] : chunks) {
            uLongf len = out.size();
            if (uncompress(out.data(), &len, data, static_cast<uLong>(size)) != Z_OK) state.SkipWithError("zlib");
            total += len;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareUncompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractZlibChunks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractHuffman)->Unit(benchmark::kMillisecond);

// A 1 GB single-recording file (a stored sound of 1 GB, kept as a hole in a sparse file): opening it
// and reading its container and section must touch only the trailers, settings, lists and header.
void BM_OpenAndList1GB(benchmark::State& state) {
    static std::string path;
    if (path.empty()) {
        authoring::SectionSpec s;
        s.settings = authoring::defaultSettings("big");
        s.frameWidth = 16;
        s.frameHeight = 16;
        s.frameCount = 1;
        s.framePeriod = 100;
        s.frameRecords = Bytes(8, 0);
        s.keyFrameIndexText = authoring::keyFrameText({{0, 160}});
        s.sound = authoring::SoundSpec{Bytes(16, 1), 1};
        Bytes small = authoring::writeSingle(authoring::fakeProgramImage(), s);
        const std::int64_t d = static_cast<std::int64_t>(authoring::fakeProgramImage().size());
        const std::int64_t grow = 1024LL * 1024 * 1024;
        // Sound-end word at D and the stored length at D + 4 both grow by the hole.
        auto patch = [&](std::int64_t at) {
            std::int32_t v = loadI32(small.data() + at) + static_cast<std::int32_t>(grow);
            std::memcpy(small.data() + at, &v, 4);
        };
        patch(d);
        patch(d + 4);
        const std::int64_t holeAt = d + 8 + 16;
        path = (std::filesystem::temp_directory_path() / ("screenreel-bench-1g-" + std::to_string(::getpid()))).string();
        int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        bool ok = fd >= 0 && ::pwrite(fd, small.data(), holeAt, 0) == holeAt &&
                  ::pwrite(fd, small.data() + holeAt, small.size() - holeAt, holeAt + grow) ==
                      static_cast<ssize_t>(small.size() - holeAt);
        if (fd >= 0) ::close(fd);
        if (!ok) {
            state.SkipWithError("cannot write the 1 GB file");
            return;
        }
    }
    for (auto _ : state) {
        auto file = FileSource::open(path);
        auto c = readContainer(**file);
        if (!c) {
            state.SkipWithError(c.error().message.c_str());
            break;
        }
        for (const auto& e : c->sections) {
            auto p = readSection(**file, e.range);
            if (!p) state.SkipWithError(p.error().message.c_str());
            benchmark::DoNotOptimize(p);
        }
    }
    state.counters["file_GB"] = 1.0;
}
BENCHMARK(BM_OpenAndList1GB)->Unit(benchmark::kMicrosecond);

// --- the sound at a speed ---

constexpr int kStretchRate = 44100;

// Interleaved 16-bit stereo: two tones and a little noise, `seconds` long.
std::vector<std::int16_t> voiceLike(int seconds) {
    std::vector<std::int16_t> samples(static_cast<std::size_t>(kStretchRate) * 2 * static_cast<std::size_t>(seconds));
    std::uint32_t noise = 7;
    for (std::size_t i = 0; i < samples.size() / 2; ++i) {
        const double t = static_cast<double>(i) / kStretchRate;
        noise = noise * 1664525u + 1013904223u;
        const auto v = static_cast<std::int16_t>(5000 * std::sin(2 * 3.14159 * 220 * t) +
                                                 2000 * std::sin(2 * 3.14159 * 1330 * t) +
                                                 static_cast<double>((noise >> 22) & 0x1FF) - 256);
        samples[2 * i] = v;
        samples[2 * i + 1] = v;
    }
    return samples;
}

// Ten seconds of CD-quality stereo through the stretcher per iteration, in the device's pieces.
// core_share: processor seconds per second of sound (0.01 is 1 % of one core).
void BM_TempoStretch(benchmark::State& state) {
    const double tempo = static_cast<double>(state.range(0)) / 100;
    constexpr int kSeconds = 10;
    static const std::vector<std::int16_t> input = voiceLike(kSeconds);
    const std::size_t piece = kStretchRate * 500 / 1000 / 8;  // as SdlWaveAudio decodes
    std::vector<std::int16_t> out(piece * 2 * 4);
    for (auto _ : state) {
        auto stretcher = sr::platform::TempoStretcher::make(kStretchRate, 2, tempo);
        if (!stretcher) {
            state.SkipWithError(stretcher.error().message.c_str());
            return;
        }
        std::size_t produced = 0;
        for (std::size_t at = 0; at < input.size() / 2; at += piece) {
            (void)(*stretcher)->push(input.data() + at * 2, std::min(piece, input.size() / 2 - at));
            while (auto got = (*stretcher)->pull(out.data(), out.size() / 2)) {
                if (*got == 0) break;
                produced += *got;
            }
        }
        benchmark::DoNotOptimize(produced);
    }
    state.counters["core_share"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TempoStretch)->Arg(150)->Arg(200)->Unit(benchmark::kMillisecond);

void writeWav(const std::string& path, const std::vector<std::int16_t>& samples) {
    const auto le32 = [](std::ofstream& f, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) f.put(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const auto le16 = [](std::ofstream& f, std::uint16_t v) {
        f.put(static_cast<char>(v & 0xFF));
        f.put(static_cast<char>(v >> 8));
    };
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::ofstream f(path, std::ios::binary);
    f.write("RIFF", 4);
    le32(f, 36 + bytes);
    f.write("WAVEfmt ", 8);
    le32(f, 16);
    le16(f, 1);
    le16(f, 2);
    le32(f, kStretchRate);
    le32(f, kStretchRate * 4);
    le16(f, 4);
    le16(f, 16);
    f.write("data", 4);
    le32(f, bytes);
    f.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(bytes));
}

// The gap when the speed changes while the sound plays: the time from the change until the
// stretched sound is ready to go out again (the output is held meanwhile), at 1x -> 1.5x -> 2x -> 1x.
void BM_SpeedChangeGap(benchmark::State& state) {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("screenreel-bench-tempo-" + std::to_string(::getpid()) + ".wav")).string();
    writeWav(path, voiceLike(60));
    sr::platform::SdlWaveAudio audio;
    if (!audio.open(path) || !audio.playFrom(0)) {
        state.SkipWithError("no sound output");
        std::filesystem::remove(path);
        return;
    }
    const double tempi[] = {1.5, 2, 1};
    std::size_t next = 0;
    double worst = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (audio.positionMs() > 50'000) (void)audio.playFrom(0);
        const auto start = std::chrono::steady_clock::now();
        (void)audio.setTempo(tempi[next++ % 3]);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["worst_gap_ms"] = worst;
    (void)audio.close();
    std::filesystem::remove(path);
}
BENCHMARK(BM_SpeedChangeGap)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The 1 GB file is sparse; remove it anyway.
    for (auto& e : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
        if (e.path().filename().string().rfind("screenreel-bench-1g-" + std::to_string(::getpid()), 0) == 0)
            std::filesystem::remove(e.path());
    return 0;
}
