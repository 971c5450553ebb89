// The playback engine's two costs that the viewer feels:
//
// - One frame step on a full-HD screen recording (read and decode the record's blocks, write the
//   caption, present at full size), as the fake view sees it: median and maximum over a run of the
//   recording's frames, the restart's frame 0 included. At 10 frames a second a step has 100 ms.
// - The start: from opening the player file to the first picture shown, for a recording with ten
//   minutes of sound that is extracted into a private temporary directory first (stored, zlib
//   chunks, Huffman), with the fake sound device and with SDL's device (dummy output). Goal: 0.5 s.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "authoring/screen_recording.h"
#include "authoring/wav_writer.h"
#include "authoring/writer.h"
#include "bench_directory.h"
#include "engine/playback.h"
#include "platform/sdl_wave_audio.h"
#include "platform/temp_files.h"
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

std::string benchDirectory() { return bench::benchDirectory("frame-step-bench"); }

std::string writeFile(const Bytes& bytes, const std::string& name) {
    const std::string path = benchDirectory() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

authoring::SectionSpec fullHdSection(std::int32_t frames) {
    authoring::ScreenRecordingParams params;
    params.width = kWidth;
    params.height = kHeight;
    params.frameCount = frames;
    params.framePeriod = 100;
    params.keyFrameInterval = 100;
    authoring::SectionSpec section = authoring::screenRecordingSection(params);
    const std::int32_t codec = section.settings.blockCodec;
    section.settings = authoring::defaultSettings("Screenreel");
    section.settings.blockCodec = codec;
    section.settings.fullScreen = 1;
    section.settings.bordered = 0;
    section.settings.showTime = 1;
    section.caption.text = "Screenreel";
    section.caption.x = 20;
    section.caption.y = 20;
    section.caption.fontSize = 16;
    return section;
}

const std::string& stepRecording() {
    static const std::string path =
        writeFile(authoring::writeSingle(authoring::fakeProgramImage(), fullHdSection(300)), "steps.bin");
    return path;
}

// Everything a playback object needs, the windows and the clock faked.
struct Rig {
    explicit Rig(platform::WaveAudioDevice& sound, platform::TempFileStore& temp)
        : painter(qt::makeQtPainter()),
          playback(engine::PlaybackServices{timers, sound, startEvent, temp, messages, *painter, view.ports()}) {
        view.screen = {kWidth, kHeight};
        view.client = {kWidth, kHeight};
    }
    platform::FakeTimerService timers;
    platform::FakeStartEvent startEvent;
    engine::QueuedMessages messages;
    engine::FakeView view;
    std::unique_ptr<engine::OverlayPainter> painter;
    engine::Playback playback;
};

void BM_FrameStep1080p(benchmark::State& state) {
    qt::ensureGuiApplication();
    platform::FakeWaveAudio sound;
    platform::FakeTempFileStore temp(benchDirectory());
    auto file = engine::openPlayerFile(stepRecording());
    if (!file) {
        state.SkipWithError(file.error().message.c_str());
        return;
    }
    Rig rig(sound, temp);
    engine::Playback& pb = rig.playback;
    pb.FormCreate(std::move(*file), BlockAccess::open(), "");
    pb.FormShow();
    pb.run(PlaybackCommand::Pause);  // paused: steps run only when sent, as a seek sends them

    std::vector<double> ms;
    ms.reserve(4096);
    for (auto _ : state) {
        const auto begin = Clock::now();
        if (pb.state().nextFrame >= pb.state().frameCount)
            pb.run(PlaybackCommand::Restart);  // the restart's step: frame 0, a frame-sized block
        else
            pb.FrameStep();
        const auto end = Clock::now();
        const double seconds = std::chrono::duration<double>(end - begin).count();
        state.SetIterationTime(seconds);
        ms.push_back(seconds * 1000.0);
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
        state.counters["max_ms"] = ms.back();
    }
    if (!rig.view.messages.empty()) state.SkipWithError(rig.view.messages.front().c_str());
}

BENCHMARK(BM_FrameStep1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(900);

// A full-HD recording of ten frames with ten minutes of sound (22.05 kHz mono, 26 MB of WAV).
const std::string& startRecording(std::int32_t soundCodec) {
    static std::string paths[4];
    std::string& path = paths[std::clamp(soundCodec, 0, 3)];
    if (path.empty()) {
        authoring::SectionSpec section = fullHdSection(10);
        section.sound = authoring::SoundSpec{authoring::demoTuneWav(600.0), soundCodec};
        section.settings.soundCodec = soundCodec;
        path = writeFile(authoring::writeSingle(authoring::fakeProgramImage(), section),
                         "start-" + std::to_string(soundCodec) + ".bin");
    }
    return path;
}

void startToFirstPicture(benchmark::State& state, bool sdlDevice) {
    qt::ensureGuiApplication();
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    const auto codec = static_cast<std::int32_t>(state.range(0));
    const std::string& path = startRecording(codec);
    for (auto _ : state) {
        platform::FakeWaveAudio fake;
        platform::SdlWaveAudio sdl;
        platform::WaveAudioDevice& sound = sdlDevice ? static_cast<platform::WaveAudioDevice&>(sdl) : fake;

        const auto begin = Clock::now();
        auto temp = platform::PrivateTempDirectory::create();
        auto file = engine::openPlayerFile(path);
        if (!temp || !file) {
            state.SkipWithError("cannot open the recording or make the temporary directory");
            return;
        }
        Rig rig(sound, **temp);
        Clock::time_point shown{};
        rig.view.onRepaint = [&] {
            if (shown == Clock::time_point{}) shown = Clock::now();
        };
        rig.playback.FormCreate(std::move(*file), BlockAccess::open(), "");
        rig.playback.FormShow();
        if (!rig.view.messages.empty() || !rig.playback.state().soundOpen) {
            state.SkipWithError(rig.view.messages.empty() ? "no sound" : rig.view.messages.front().c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(shown - begin).count());
        rig.playback.run(PlaybackCommand::Close);
    }
    state.counters["wav_MB"] = 600.0 * 22050 * 2 / 1e6;
}

void BM_StartToFirstPicture(benchmark::State& state) { startToFirstPicture(state, false); }
void BM_StartToFirstPictureSdl(benchmark::State& state) { startToFirstPicture(state, true); }

// Sound codec 1 stored, 2 zlib chunks, 3 Huffman.
BENCHMARK(BM_StartToFirstPicture)->Arg(1)->Arg(2)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StartToFirstPictureSdl)->Arg(1)->Arg(2)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
