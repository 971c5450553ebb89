#pragma once
// Player files made for the engine's tests, and a harness that plays them with the fake clock,
// sound device, start event, temporary files, message queue and view, step by step.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "authoring/writer.h"
#include "container/bitmap.h"
#include "engine/playback.h"
#include "support/fake_start_event.h"
#include "support/fake_temp_files.h"
#include "support/fake_timer.h"
#include "support/fake_view.h"
#include "support/fake_wave_audio.h"
#include "support/queued_messages.h"

namespace sr::engine::test {

// One frame record after frame 0.
struct FrameSpec {
    bool block = true;  // one small block; false with icon false: an empty record
    bool icon = false;  // the record carries a cursor shape
    std::int32_t x = 10;
    std::int32_t y = 10;
};

struct RecordingSpec {
    std::int32_t width = 64;
    std::int32_t height = 48;
    std::int32_t frameCount = 20;
    std::int32_t period = 100;
    bool cursor = true;
    // Frames 1 .. frameCount - 1 by index (frames[n]); missing entries are FrameSpec{}. frames[0]
    // sets only frame 0's cursor position.
    std::vector<FrameSpec> frames;
    std::vector<std::int32_t> keyFrames;  // frames > 0 stored as key frames (frame-sized block, shape)
    std::int32_t soundMs = 0;             // 0: no sound
    std::int32_t soundCodec = 1;
    DisplaySettings settings = authoring::defaultSettings("Test");
    std::vector<authoring::ClickSpec> clicks;
    std::string rawClickText;  // when not empty: the ClickList text as stored, instead of `clicks`
    authoring::CaptionSpec caption;  // empty text: no caption
    BlockCodec codec = BlockCodec::WordRle;
    // Frames whose one block is stored as these bytes (not coded), to make blocks that fail; for
    // frame 0, its frame-sized block.
    std::vector<std::pair<std::int32_t, Bytes>> storedBlocks;
};

authoring::SectionSpec makeSection(const RecordingSpec& recording);
// A player file with the one recording behind a stand-in program image.
Bytes makeSingle(const RecordingSpec& recording);
// Two sections of ten 64 x 64 frames, each with a second of sound.
Bytes twoSectionsWithSound();
// A 16-bit mono WAV of `ms` milliseconds at `rate` samples per second.
Bytes makeWav(std::int32_t ms, std::int32_t rate = 8000);

// The composed picture of frame n, read by a FrameReader of its own from frame 0 on.
Bitmap referencePicture(const std::string& path, std::int32_t n);

// The player's painter (src/qt): pictures as the player shows them, text included.
OverlayPainter& playerPainter();

class Harness {
public:
    Harness();
    ~Harness();

    std::string writeFile(const Bytes& bytes, const std::string& name = "player.bin");
    // Opens the file, FormCreate, FormShow.
    void start(const std::string& path, const std::string& commandLine = "");
    void start(const RecordingSpec& recording, const std::string& commandLine = "");

    // Time passes in 1 ms ticks; the messages the timers post are delivered after each tick.
    void run(std::int64_t ms);
    // Time passes until `frames` more frame steps have run (at most 10 s of clock).
    void runFrames(std::int32_t frames);

    Playback& pb() { return *playback; }

    const std::string dir;
    platform::FakeTimerService timers;
    platform::FakeWaveAudio sound;
    platform::FakeStartEvent startEvent;
    platform::FakeTempFileStore tempFiles;
    QueuedMessages messages;
    FakeView view;
    // The player's painter (src/qt): the pictures are the player's, text included.
    std::unique_ptr<OverlayPainter> painter;
    std::unique_ptr<Playback> playback;
    // The store start() gives the playback object: tempFiles unless a test sets another.
    platform::TempFileStore* store = &tempFiles;
    // start() gives the playback object only the view's drawing surface and message boxes, as a
    // front end without windows of its own does; otherwise every port.
    bool windowless = false;
    // Run by start() between FormCreate and FormShow, where the player applies its kept settings.
    std::function<void(Playback&)> beforeShow;
};

}  // namespace sr::engine::test
