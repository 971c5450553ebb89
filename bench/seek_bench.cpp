// Showing a random frame of a full-HD screen recording (1920 x 1080, 1500 frames at 10 a second,
// key frames every 300 frames): the jump "show frame t" as the positioning bar does it (rebuild
// frame t - 1, one frame step, the picture presented at full size), over the same 200 random
// targets:
//
// - rebuilt from the key frame at or before the target each time (nothing kept: budget 0);
// - with kept states, from a cold start (they come only from the seeks themselves);
// - with kept states after the recording was played through once (states kept by the steps).
//
// Counters: median and maximum in milliseconds of wall time and of the thread's CPU time (the
// latter tells the work apart from waiting on a loaded machine), and the memory the kept states and
// the working bitmap hold at the end. Goal: median < 30 ms, maximum < 150 ms, at most 256 MB kept.
// A fourth benchmark gives the frame step's cost while it keeps states (against none kept).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <time.h>

#include "authoring/screen_recording.h"
#include "authoring/writer.h"
#include "bench_directory.h"
#include "engine/playback.h"
#include "qt/font_mapping.h"
#include "qt/qt_painter.h"
#include "support/fake_start_event.h"
#include "support/fake_temp_files.h"
#include "support/fake_timer.h"
#include "support/fake_view.h"
#include "support/fake_wave_audio.h"
#include "support/queued_messages.h"

namespace {

using namespace sr;
using Clock = std::chrono::steady_clock;
using engine::PlaybackCommand;

constexpr std::int32_t kWidth = 1920;
constexpr std::int32_t kHeight = 1080;
constexpr std::int32_t kFrames = 1500;
constexpr std::int32_t kKeyFrameInterval = 300;
constexpr int kTargets = 200;

std::string benchDirectory() { return bench::benchDirectory("seek-bench"); }

const std::string& recording() {
    static const std::string path = [] {
        authoring::ScreenRecordingParams params;
        params.width = kWidth;
        params.height = kHeight;
        params.frameCount = kFrames;
        params.framePeriod = 100;
        params.keyFrameInterval = kKeyFrameInterval;
        authoring::SectionSpec section = authoring::screenRecordingSection(params);
        const std::int32_t codec = section.settings.blockCodec;
        section.settings = authoring::defaultSettings("Screenreel");
        section.settings.blockCodec = codec;
        section.settings.fullScreen = 1;
        section.settings.bordered = 0;
        const Bytes bytes = authoring::writeSingle(authoring::fakeProgramImage(), section);
        const std::string file = benchDirectory() + "/seek.bin";
        std::FILE* f = std::fopen(file.c_str(), "wb");
        if (!f) throw std::runtime_error("cannot write " + file);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return file;
    }();
    return path;
}

const std::vector<std::int32_t>& targets() {
    static const std::vector<std::int32_t> t = [] {
        std::mt19937 random(20240611);
        std::uniform_int_distribution<std::int32_t> frame(0, kFrames - 1);
        std::vector<std::int32_t> v(kTargets);
        for (auto& x : v) x = frame(random);
        return v;
    }();
    return t;
}

// A playback object on the recording, paused (steps run only when a jump sends one), the windows,
// clock and sound faked.
struct Rig {
    Rig()
        : temp(benchDirectory()),
          painter(qt::makeQtPainter()),
          playback(engine::PlaybackServices{timers, sound, startEvent, temp, messages, *painter, view.ports()}) {
        view.screen = {kWidth, kHeight};
        view.client = {kWidth, kHeight};
    }
    bool start(std::size_t seekMemory) {
        auto file = engine::openPlayerFile(recording());
        if (!file) return false;
        playback.setSeekMemoryBudget(seekMemory);
        playback.FormCreate(std::move(*file), BlockAccess::open(), "");
        playback.FormShow();
        playback.run(PlaybackCommand::Pause);
        return view.messages.empty();
    }
    platform::FakeTimerService timers;
    platform::FakeWaveAudio sound;
    platform::FakeStartEvent startEvent;
    platform::FakeTempFileStore temp;
    engine::QueuedMessages messages;
    engine::FakeView view;
    std::unique_ptr<engine::OverlayPainter> painter;
    engine::Playback playback;
};

double threadCpuMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

void report(benchmark::State& state, std::vector<double> ms, std::vector<double> cpuMs, const Rig& rig) {
    std::sort(ms.begin(), ms.end());
    std::sort(cpuMs.begin(), cpuMs.end());
    if (ms.empty()) return;
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
    state.counters["cpu_median_ms"] = cpuMs[cpuMs.size() / 2];
    state.counters["cpu_max_ms"] = cpuMs.back();
    state.counters["kept_MB"] = static_cast<double>(rig.playback.seekMemory()) / (1 << 20);
    state.counters["states"] = static_cast<double>(rig.playback.seekCache().size());
}

void showRandomFrames(benchmark::State& state, std::size_t seekMemory, bool playFirst) {
    qt::ensureGuiApplication();
    Rig rig;
    if (!rig.start(seekMemory)) {
        state.SkipWithError("cannot start the recording");
        return;
    }
    engine::Playback& pb = rig.playback;
    if (playFirst) {
        while (pb.state().nextFrame < pb.state().frameCount) pb.FrameStep();
    }
    std::vector<double> ms, cpuMs;
    std::size_t next = 0;
    for (auto _ : state) {
        const std::int32_t t = targets()[next++ % targets().size()];
        const double cpuBegin = threadCpuMs();
        const auto begin = Clock::now();
        pb.run(PlaybackCommand::ShowFrame, t);
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        cpuMs.push_back(threadCpuMs() - cpuBegin);
        state.SetIterationTime(seconds);
        ms.push_back(seconds * 1000.0);
        if (pb.state().nextFrame != t + 1) {
            state.SkipWithError("the frame was not shown");
            return;
        }
    }
    if (!rig.view.messages.empty()) state.SkipWithError(rig.view.messages.front().c_str());
    report(state, std::move(ms), std::move(cpuMs), rig);
}

void BM_ShowFrameFromKeyFrame(benchmark::State& state) { showRandomFrames(state, 0, false); }
void BM_ShowFrameKeptStatesCold(benchmark::State& state) { showRandomFrames(state, engine::kDefaultSeekMemory, false); }
void BM_ShowFrameKeptStatesAfterPlaying(benchmark::State& state) {
    showRandomFrames(state, engine::kDefaultSeekMemory, true);
}

// The frame step through the whole recording, keeping states (argument 1) or not (0).
void BM_FrameStepKeepingStates(benchmark::State& state) {
    qt::ensureGuiApplication();
    Rig rig;
    if (!rig.start(state.range(0) != 0 ? engine::kDefaultSeekMemory : 0)) {
        state.SkipWithError("cannot start the recording");
        return;
    }
    engine::Playback& pb = rig.playback;
    std::vector<double> ms, cpuMs;
    for (auto _ : state) {
        const double cpuBegin = threadCpuMs();
        const auto begin = Clock::now();
        if (pb.state().nextFrame >= pb.state().frameCount)
            pb.run(PlaybackCommand::Restart);
        else
            pb.FrameStep();
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        cpuMs.push_back(threadCpuMs() - cpuBegin);
        state.SetIterationTime(seconds);
        ms.push_back(seconds * 1000.0);
    }
    report(state, std::move(ms), std::move(cpuMs), rig);
}

BENCHMARK(BM_ShowFrameFromKeyFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kTargets);
BENCHMARK(BM_ShowFrameKeptStatesCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kTargets);
BENCHMARK(BM_ShowFrameKeptStatesAfterPlaying)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kTargets);
BENCHMARK(BM_FrameStepKeepingStates)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kFrames);

}  // namespace

BENCHMARK_MAIN();
