// Presenting one full-HD frame: at full size in a display of the frame's size (the view follows the
// cursor), and scaled into 1280 x 720, with and without the time display; one glide step; writing
// the caption into the frame. Real-time playback at 10 frames per second leaves 100 ms a frame for
// reading, decoding and presenting together.

#include <benchmark/benchmark.h>

#include "authoring/screen_recording.h"
#include "container/ico_loader.h"
#include "engine/presentation.h"
#include "qt/font_mapping.h"
#include "qt/qt_painter.h"

namespace {

using namespace sr;

// The player's painter: the caption and the time as the player draws them.
engine::OverlayPainter& playerPainter() {
    static const std::unique_ptr<engine::OverlayPainter> painter = qt::makeQtPainter();
    return *painter;
}

struct Scene {
    Bitmap frame;
    IconImage cursor;
};

const Scene& scene() {
    static const Scene s = [] {
        authoring::ScreenRecordingParams params;
        params.width = 1920;
        params.height = 1080;
        params.frameCount = 1;
        authoring::ScreenRecording recording(params);
        Scene out;
        out.frame = recording.next().picture;
        const Bytes icon = authoring::arrowCursorIcon();
        out.cursor = *loadIconForDrawing(ByteSpan(icon.data(), icon.size()));
        return out;
    }();
    return s;
}

// Cursor positions along a diagonal, so the view re-centres now and then.
PointF cursorAt(std::int64_t i) {
    return {static_cast<float>((i * 37) % 1900), static_cast<float>((i * 23) % 1060)};
}

void present(benchmark::State& state, std::int32_t displayWidth, std::int32_t displayHeight, bool showTime) {
    const Scene& s = scene();
    engine::Presentation p(playerPainter());
    p.layout(displayWidth, displayHeight, s.frame.width, s.frame.height, 1);
    p.sizeCursorBackground(s.cursor.image.width, s.cursor.image.height);
    engine::FrameView view;
    view.frame = &s.frame;
    view.hasCursor = true;
    view.cursor = &s.cursor;
    view.showTime = showTime;
    view.timeText = engine::FormatPlayTime(631, 333) + "/" + engine::FormatPlayTime(6310, 333);
    std::int64_t i = 0;
    for (auto _ : state) {
        view.cursorPos = cursorAt(i++);
        p.present(view);
        benchmark::DoNotOptimize(p.displayImage().pixels.data());
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PresentFullSize(benchmark::State& state) { present(state, 1920, 1080, false); }
void BM_PresentFullSizeWithTime(benchmark::State& state) { present(state, 1920, 1080, true); }
void BM_PresentScaled(benchmark::State& state) { present(state, 1280, 720, false); }
void BM_PresentScaledWithTime(benchmark::State& state) { present(state, 1280, 720, true); }

BENCHMARK(BM_PresentFullSize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentFullSizeWithTime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentScaled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentScaledWithTime)->Unit(benchmark::kMillisecond);

// Full size in a 1280 x 720 window: the view follows the cursor over a frame larger than the display.
void BM_PresentFullSizeIn720(benchmark::State& state) {
    const Scene& s = scene();
    engine::Presentation p(playerPainter());
    p.layout(1280, 720, s.frame.width, s.frame.height, 0);
    p.sizeCursorBackground(s.cursor.image.width, s.cursor.image.height);
    engine::FrameView view;
    view.frame = &s.frame;
    view.hasCursor = true;
    view.cursor = &s.cursor;
    std::int64_t i = 0;
    for (auto _ : state) {
        view.cursorPos = cursorAt(i++);
        p.present(view);
        benchmark::DoNotOptimize(p.displayImage().pixels.data());
    }
}
BENCHMARK(BM_PresentFullSizeIn720)->Unit(benchmark::kMillisecond);

void BM_GlideStep(benchmark::State& state) {
    const Scene& s = scene();
    engine::Presentation p(playerPainter());
    p.layout(1920, 1080, s.frame.width, s.frame.height, 0);
    p.sizeCursorBackground(s.cursor.image.width, s.cursor.image.height);
    engine::FrameView view;
    view.frame = &s.frame;
    view.hasCursor = true;
    view.cursor = &s.cursor;
    view.cursorPos = {500, 500};
    p.present(view);
    std::int32_t subTick = 0;
    for (auto _ : state) {
        subTick = subTick % 6 + 1;
        if (subTick == 1) p.present(view);
        p.glide(&s.cursor, {500, 500}, {570, 530}, subTick, 7);
        benchmark::DoNotOptimize(p.displayImage().pixels.data());
    }
}
BENCHMARK(BM_GlideStep)->Unit(benchmark::kMicrosecond);

void BM_DrawCaption(benchmark::State& state) {
    Bitmap frame = scene().frame;
    Caption caption;
    caption.text = "屏幕录像 演示 caption";
    caption.x = 40;
    caption.y = 40;
    caption.fontSize = 12;
    caption.fontName = "宋体";
    caption.colour = 0x000000FF;
    engine::Presentation p(playerPainter());
    p.setCaption(caption);
    for (auto _ : state) {
        p.drawCaption(frame);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}
BENCHMARK(BM_DrawCaption)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (!sr::qt::ensureGuiApplication()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
