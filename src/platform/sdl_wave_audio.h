#pragma once
// The real wave-audio device: the file is decoded (WavDecoder) on a thread of the device, a little
// ahead of the output, into a ring that SDL's audio callback drains. At a tempo other than 1 the
// decoded samples pass through a TempoStretcher on the same thread before the ring; at 1 they go
// straight in, as they always did. Only SDL's audio subsystem is
// started (SDL_InitSubSystem(SDL_INIT_AUDIO)), for as long as a file is open.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio_ring.h"
#include "platform/tempo_stretcher.h"
#include "platform/wav_decoder.h"
#include "platform/wave_audio.h"

namespace sr::platform {

class SdlWaveAudio final : public WaveAudioDevice {
public:
    SdlWaveAudio() = default;
    ~SdlWaveAudio() override;

    SdlWaveAudio(const SdlWaveAudio&) = delete;
    SdlWaveAudio& operator=(const SdlWaveAudio&) = delete;

    Result<void> open(const std::string& path) override;
    Result<void> playFrom(std::int64_t ms) override;
    Result<void> stop() override;
    Result<void> close() override;
    Result<void> setTempo(double tempo) override;
    // Applied in the output callback to what leaves the ring, so a change is heard within one
    // callback; kept across open.
    Result<void> setVolume(double volume) override;
    Result<void> setMuted(bool muted) override;

    bool isOpen() const override { return device_ != 0; }
    std::int64_t positionMs() const override;
    std::int64_t lengthMs() const override;

    // Decoded audio kept ahead of the output, and how long playFrom waits at most for the first of
    // it, so that the sound starts with its first sample rather than with a gap of silence.
    static constexpr int kAheadMs = 500;
    static constexpr int kStartWaitMs = 300;

private:
    static void feed(void* self, std::uint8_t* stream, int length);
    // What the output callback does to the samples it hands on: scaled by `volume` (0 to 1),
    // rounded to the nearest; silence when `muted`. At 1 and not muted they are left as they are.
    static void applyVolume(std::int16_t* samples, std::size_t count, double volume, bool muted);
    void haltOutput();
    void decodeAhead(std::int64_t startFrame, double tempo);
    // Writes all of `bytes` into the ring, waiting for room; false when told to stop first.
    bool writeToRing(const std::uint8_t* data, std::size_t bytes);
    void wake();

    std::unique_ptr<WavDecoder> decoder_;
    std::uint32_t device_ = 0;  // SDL_AudioDeviceID, 0 when closed
    int bytesPerFrame_ = 0;
    AudioRing ring_;

    std::thread decoding_;
    std::mutex mutex_;
    std::condition_variable changed_;  // ring drained a little, data arrived, or decoding ended
    std::atomic<bool> stopDecoding_{false};
    std::atomic<bool> decodingEnded_{false};

    std::atomic<std::int64_t> startMs_{0};        // where the current play began
    std::atomic<std::int64_t> consumedFrames_{0}; // sample frames handed to SDL since then
    // The tempo asked for, and the one the running play was started with (the position counts
    // the output's sample frames at that one). UI thread.
    double tempo_ = 1;
    std::atomic<double> playTempo_{1};
    std::atomic<double> volume_{1};
    std::atomic<bool> muted_{false};
    bool playing_ = false;  // between playFrom and stop (also when the sound has run out)
};

}  // namespace sr::platform
