#pragma once
// The browser player's wave-audio device. The core runs in a worker, which has no sound output: open
// decodes the whole WAV file (from emscripten's in-memory file system) with the desktop's decoder
// and hands the 16-bit samples to the page once; playFrom, stop and close are messages to the page,
// which plays the samples with Web Audio. The position is kept from the worker's clock since the
// last playFrom.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/wave_audio.h"

namespace sr::web {

class WebWaveAudio final : public platform::WaveAudioDevice {
public:
    WebWaveAudio() = default;
    ~WebWaveAudio() override;
    WebWaveAudio(const WebWaveAudio&) = delete;
    WebWaveAudio& operator=(const WebWaveAudio&) = delete;

    Result<void> open(const std::string& path) override;
    Result<void> playFrom(std::int64_t ms) override;
    Result<void> stop() override;
    Result<void> close() override;

    bool isOpen() const override { return open_; }
    std::int64_t positionMs() const override;
    std::int64_t lengthMs() const override { return open_ ? lengthMs_ : -1; }

    // Told why a sound is not opened when its samples are more than the page holds (the playback
    // then says only that the device could not be opened).
    std::function<void(const std::string&)> refused;

private:
    bool open_ = false;
    bool playing_ = false;
    std::int64_t lengthMs_ = -1;  // as the decoder tells; -1 when it cannot tell
    std::int64_t soundMs_ = 0;    // the samples handed to the page, in milliseconds
    std::int64_t startMs_ = 0;    // where the last playFrom started, or where it stopped
    double startClock_ = 0;       // the worker's clock (ms) at the last playFrom
};

}  // namespace sr::web
