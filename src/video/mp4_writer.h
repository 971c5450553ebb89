#pragma once
// An MP4 file of H.264 video (libx264) and, optionally, AAC sound, with chapters; written through
// FFmpeg's libraries. Times are in milliseconds.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "container/result.h"
#include "video/yuv_canvas.h"

namespace sr::video {

struct VideoSettings {
    std::int32_t width = 0;   // even
    std::int32_t height = 0;  // even
    std::int32_t framePeriodMs = 100;  // the usual frame period (a rate hint for the encoder)
    int crf = 23;             // libx264's constant rate factor: 0 (lossless) .. 51
    std::string preset = "ultrafast";  // libx264's speed/size trade-off
};

struct AudioSettings {
    int sampleRate = 44100;
    int channels = 2;  // 1 or 2
};

struct Chapter {
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::string title;  // UTF-8
};

// AAC's sampling rates; a sound of another rate is resampled to one of these.
bool aacSupportsRate(int sampleRate);

class Mp4Writer {
public:
    // Creates (or replaces) the file at `path`. The chapters go into the file's header, so they are
    // given here.
    static Result<std::unique_ptr<Mp4Writer>> open(const std::string& path, const VideoSettings& video,
                                                   const std::optional<AudioSettings>& audio,
                                                   const std::vector<Chapter>& chapters);
    ~Mp4Writer();
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    // One picture shown from `startMs` for `durationMs`; start times only grow.
    Result<void> writeVideo(const Yuv420Image& picture, std::int64_t startMs, std::int64_t durationMs);
    // The next `frames` sample frames of the sound (interleaved signed 16-bit, the channels and
    // rate of the AudioSettings); the sound is one unbroken stream from time 0.
    Result<void> writeAudio(const std::int16_t* samples, std::size_t frames);
    // Sample frames given so far.
    std::int64_t audioFramesWritten() const;
    // Encodes what is left and writes the file's index. The file is complete only after this.
    Result<void> finish();

    struct State;

private:
    explicit Mp4Writer(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

}  // namespace sr::video
