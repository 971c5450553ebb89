#pragma once
// A wave-audio device for tests: records every command in order and plays nothing. Open fails for
// a file that does not exist (as the real device does) or when told to.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/wave_audio.h"

namespace sr::platform {

struct WaveAudioCommand {
    enum class Kind { Open, PlayFrom, Stop, Close, Tempo };
    Kind kind = Kind::Open;
    std::string path;    // Open
    std::int64_t ms = 0; // PlayFrom
    double tempo = 1;    // Tempo

    bool operator==(const WaveAudioCommand&) const = default;

    static WaveAudioCommand open(std::string path) { return {Kind::Open, std::move(path), 0}; }
    static WaveAudioCommand playFrom(std::int64_t ms) { return {Kind::PlayFrom, {}, ms}; }
    static WaveAudioCommand stop() { return {Kind::Stop, {}, 0}; }
    static WaveAudioCommand close() { return {Kind::Close, {}, 0}; }
    static WaveAudioCommand setTempo(double tempo) { return {Kind::Tempo, {}, 0, tempo}; }
};

// Readable in test failure messages: "open(/tmp/x/dmsq0.wav)", "playFrom(3330)", "stop", "close",
// "tempo(1.5)".
std::string describe(const WaveAudioCommand& command);
void PrintTo(const WaveAudioCommand& command, std::ostream* os);

class FakeWaveAudio final : public WaveAudioDevice {
public:
    Result<void> open(const std::string& path) override;
    Result<void> playFrom(std::int64_t ms) override;
    Result<void> stop() override;
    Result<void> close() override;
    Result<void> setTempo(double tempo) override;
    // Kept in `volume` and `muted`, not in `commands`: they change no play. Open puts them back to
    // as recorded, as a device may, so a caller that does not set them again is caught.
    Result<void> setVolume(double volume) override;
    Result<void> setMuted(bool muted) override;

    bool isOpen() const override { return open_; }
    std::int64_t positionMs() const override { return position; }
    std::int64_t lengthMs() const override { return open_ ? length : -1; }

    // Every command received, also those that failed.
    std::vector<WaveAudioCommand> commands;
    bool playing = false;
    std::int64_t position = 0;  // set by playFrom; a test may move it to stand for time passing
    double tempo = 1;           // the last tempo set
    double volume = 1;          // since the last open
    bool muted = false;         // since the last open
    // Time passing for the sound: while playing, the position moves on `ms` × tempo (to the end at
    // most), counted exactly across calls.
    void elapse(std::int64_t ms);
    std::int64_t length = 60'000;

    bool failOpen = false;
    bool failPlay = false;

private:
    bool open_ = false;
    double fraction_ = 0;  // of a millisecond, left over by elapse
};

}  // namespace sr::platform
