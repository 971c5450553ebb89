// One picture of a frame for every output: the PNGs of `screenreel frames`, the pictures `screenreel
// export` hands to the video encoder (before its lossy YUV) and the player's full-size presentation
// are equal pixel for pixel, caption, cursor, click marks and time display included.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "app/cli.h"
#include "authoring/block_encoder.h"
#include "authoring/frame_encoder.h"
#include "authoring/writer.h"
#include "container/byte_source.h"
#include "container/container.h"
#include "container/png_decoder.h"
#include "engine/playback.h"
#include "qt/qt_painter.h"
#include "support/fake_start_event.h"
#include "support/fake_temp_files.h"
#include "support/fake_timer.h"
#include "support/fake_view.h"
#include "support/fake_wave_audio.h"
#include "support/queued_messages.h"
#include "video/exporter.h"

namespace sr {
namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kWidth = 160, kHeight = 120, kFrames = 8;
constexpr std::uint32_t kCursorColour = 0xFF00FF00u;

// A recording that shows everything a presentation adds to the frame: a moving picture with a
// caption, a moving cursor whose shape changes, clicks of each kind (two entries for frame 6, the
// later counts) and settings that look clicks up and show marks and time.
authoring::SectionSpec overlayRecording() {
    authoring::FrameEncoderOptions options;
    options.format.width = kWidth;
    options.format.height = kHeight;
    options.format.cursor = true;
    options.keyFrameInterval = 4;
    authoring::FrameEncoder encoder(options);
    auto icon = [](std::int32_t side) {
        Bitmap shape(32, 32, 0x00000000u);
        for (std::int32_t y = 0; y < side; ++y)
            for (std::int32_t x = 0; x < side; ++x) shape.row(y)[x] = kCursorColour;
        return authoring::encodeCursorIcon(shape);
    };
    const Bytes arrow = icon(5), square = icon(9);
    for (std::int32_t n = 0; n < kFrames; ++n) {
        Bitmap picture(kWidth, kHeight, argb(static_cast<std::uint8_t>(20 + 9 * n), 40, 90));
        for (std::int32_t y = 20; y < 60; ++y)
            for (std::int32_t x = 10 + 12 * n; x < 50 + 12 * n; ++x) picture.row(y)[x] = argb(240, 200, 40);
        const Bytes* shape = n == 0 ? &arrow : n == 4 ? &square : nullptr;
        encoder.addFrame(authoring::roundTo565(picture), 20 + 13 * n, 70 - 5 * n, shape ? ByteSpan(*shape) : ByteSpan{});
    }
    authoring::SectionSpec s;
    s.settings = authoring::defaultSettings("pictures");
    s.settings.clickLookup = 1;
    s.settings.clickMarks = 1;
    s.settings.showTime = 1;
    authoring::fillSection(s, encoder.finish(), 500);
    s.clickListText = authoring::clickText({{2, 80, 60, 3}, {5, 150, 110, 2}, {6, 30, 30, 3}, {6, 100, 40, 1}});
    s.caption.text = "字幕 Caption";
    s.caption.x = 6;
    s.caption.y = 96;
    s.caption.fontSize = 12;
    s.caption.fontName = "宋体";
    s.caption.colour = 0x0040C0FF;  // red 0xFF, green 0xC0, blue 0x40
    s.caption.bold = true;
    return s;
}

Bitmap readPng(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto picture = decodePng(ByteSpan(bytes.data(), bytes.size()), 4096);
    EXPECT_TRUE(picture) << path << ": " << (picture ? "" : picture.error().message);
    return picture ? *picture : Bitmap();
}

std::int64_t countColour(const Bitmap& b, std::uint32_t colour) {
    std::int64_t n = 0;
    for (std::uint32_t p : b.pixels) n += p == colour;
    return n;
}

class PictureEqualityTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("screenreel-pictures-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        file_ = authoring::writeSingle(authoring::fakeProgramImage(), overlayRecording());
        path_ = (dir_ / "pictures.player").string();
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(file_.data()),
                                                     static_cast<std::streamsize>(file_.size()));
    }
    void TearDown() override { fs::remove_all(dir_); }

    // `screenreel frames FILE -o DIR --clicks --time`: every frame's PNG.
    std::vector<Bitmap> framesPictures() {
        std::ostringstream out, err;
        const fs::path framesDir = dir_ / "frames";
        EXPECT_EQ(cli::run({"frames", path_, "-o", framesDir.string(), "--clicks", "--time"}, {out, err, false}),
                  cli::kExitOk)
            << err.str();
        std::vector<Bitmap> pictures;
        for (std::int32_t n = 1; n <= kFrames; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "frame-%04d.png", n);
            pictures.push_back(readPng(framesDir / name));
        }
        return pictures;
    }

    // The export with clicks and time: the canvas picture of each frame as the encoder gets it.
    std::vector<Bitmap> exportPictures() {
        MemorySource source{Bytes(file_)};
        auto container = readContainer(source);
        EXPECT_TRUE(container);
        if (!container) return {};
        video::ExportRequest request;
        request.sections = {0};
        request.overlays.clicks = true;
        request.overlays.time = true;
        std::vector<Bitmap> pictures(kFrames);
        video::ExportHooks hooks;
        hooks.composed = [&](std::int32_t section, std::int32_t frame, const Bitmap& canvas) {
            EXPECT_EQ(section, 0);
            if (frame >= 0 && frame < kFrames) pictures[static_cast<std::size_t>(frame)] = canvas;
        };
        auto painter = qt::makeQtPainter();
        auto done = video::exportVideo(source, *container, BlockAccess::open(), request, *painter,
                                       (dir_ / "out.mp4").string(), hooks);
        EXPECT_TRUE(done) << done.error().message;
        return pictures;
    }

    // The player, run with a fake clock and view in a client area larger than the frame: the
    // display image right after each frame step (before any glide moves the cursor), by frame.
    std::map<std::int32_t, Bitmap> playerPictures() {
        platform::FakeTimerService timers;
        platform::FakeWaveAudio sound;
        platform::FakeStartEvent startEvent;
        platform::FakeTempFileStore tempFiles(dir_.string());
        engine::QueuedMessages messages;
        engine::FakeView view;
        view.client = {400, 300};
        auto file = engine::openPlayerFile(path_);
        EXPECT_TRUE(file) << file.error().message;
        if (!file) return {};
        auto painter = qt::makeQtPainter();
        engine::Playback playback(
            engine::PlaybackServices{timers, sound, startEvent, tempFiles, messages, *painter, view.ports()});
        std::map<std::int32_t, Bitmap> pictures;
        std::size_t labelsSeen = 0;
        view.onRepaint = [&] {
            // The frame step's repaint follows its frame label ("帧: N/8 ..."); glide repaints do not.
            if (view.frameLabels.size() == labelsSeen) return;
            labelsSeen = view.frameLabels.size();
            const std::string& label = view.frameLabels.back();
            const std::int32_t shown = std::atoi(label.substr(label.find(' ') + 1).c_str());
            pictures[shown - 1] = playback.presentation().displayImage();
        };
        playback.FormCreate(std::move(*file), BlockAccess::open(), "");
        playback.FormShow();
        EXPECT_EQ(playback.presentation().displayImage().width, kWidth);
        EXPECT_EQ(playback.presentation().displayImage().height, kHeight);
        for (int ms = 0; ms < kFrames * 500 + 1000 && view.exits == 0; ++ms) {
            timers.advance(1);
            messages.deliverAll();
        }
        view.onRepaint = nullptr;
        return pictures;
    }

    fs::path dir_;
    Bytes file_;
    std::string path_;
};

TEST_F(PictureEqualityTest, FramesExportAndThePlayerShowTheSamePixels) {
    const std::vector<Bitmap> frames = framesPictures();
    const std::vector<Bitmap> exported = exportPictures();
    const std::map<std::int32_t, Bitmap> played = playerPictures();
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
    ASSERT_EQ(exported.size(), static_cast<std::size_t>(kFrames));

    constexpr std::uint32_t captionInk = 0xFFFFC040u, timeRed = 0xFFFF0000u, yellow = 0xFFFFFF00u;
    for (std::int32_t n = 0; n < kFrames; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const Bitmap& picture = frames[static_cast<std::size_t>(n)];
        ASSERT_EQ(picture.width, kWidth);
        ASSERT_EQ(picture.height, kHeight);
        // Every overlay is there to be compared: caption, cursor, time; marks on the clicked frames.
        EXPECT_GT(countColour(picture, captionInk), 20);
        EXPECT_GT(countColour(picture, kCursorColour), 0);
        EXPECT_GT(countColour(picture, timeRed), 10);
        if (n == 5) EXPECT_GT(countColour(picture, yellow), 10);

        EXPECT_TRUE(exported[static_cast<std::size_t>(n)] == picture) << "export differs from frames";
        // The player reads frame 0 at the section's start and shows it without overlays; its frame
        // steps present frames 1 on.
        if (n == 0) continue;
        auto it = played.find(n);
        ASSERT_NE(it, played.end()) << "the player never presented this frame";
        EXPECT_TRUE(it->second == picture) << "the player's picture differs from frames";
    }
}

}  // namespace
}  // namespace sr
