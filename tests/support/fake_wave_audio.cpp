/*
 * Imitates a sound device by keeping its state in fields: open, playing, position, tempo, volume.
 * Open, play, stop, close and tempo calls are logged before they are checked, so a refused call
 * still shows in `commands`. playFrom, stop and close need a successful open first, and the
 * position advances only through elapse().
 */
#include "support/fake_wave_audio.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>

namespace sr::platform {

std::string describe(const WaveAudioCommand& c) {
    switch (c.kind) {
        case WaveAudioCommand::Kind::Open: return "open(" + c.path + ")";
        case WaveAudioCommand::Kind::PlayFrom: return "playFrom(" + std::to_string(c.ms) + ")";
        case WaveAudioCommand::Kind::Stop: return "stop";
        case WaveAudioCommand::Kind::Close: return "close";
        case WaveAudioCommand::Kind::Tempo: {
            std::ostringstream text;
            // A stream writes 1.5 as "1.5", where std::to_string would give "1.500000".
            text << "tempo(" << c.tempo << ")";
            return text.str();
        }
    }
    return "?";
}

void PrintTo(const WaveAudioCommand& command, std::ostream* os) { *os << describe(command); }

Result<void> FakeWaveAudio::open(const std::string& path) {
    commands.push_back(WaveAudioCommand::open(path));
    // Cleared before the file check, so a failed open also ends whatever was open before. The
    // tempo is left as it was.
    open_ = false;
    playing = false;
    volume = 1;
    muted = false;
    struct stat st {};
    if (failOpen || ::stat(path.c_str(), &st) != 0) return makeError("cannot open " + path, ErrorKind::Io);
    open_ = true;
    position = 0;
    return {};
}

Result<void> FakeWaveAudio::setTempo(double newTempo) {
    commands.push_back(WaveAudioCommand::setTempo(newTempo));
    // Written as a negated range so that NaN, for which every comparison is false, is refused too.
    if (!(newTempo >= 0.25 && newTempo <= 4)) return makeError("tempo outside 0.25 to 4");
    tempo = newTempo;
    return {};
}

Result<void> FakeWaveAudio::setVolume(double newVolume) {
    if (!(newVolume >= 0 && newVolume <= 1)) return makeError("volume outside 0 to 1");
    volume = newVolume;
    return {};
}

Result<void> FakeWaveAudio::setMuted(bool newMuted) {
    muted = newMuted;
    return {};
}

void FakeWaveAudio::elapse(std::int64_t ms) {
    if (!playing) return;
    // The part below a millisecond is carried over: at tempo 1.5, two calls with 1 ms move 1 (0.5
    // left) and then 2, 3 in all.
    const double moved = static_cast<double>(ms) * tempo + fraction_;
    const double whole = std::floor(moved);
    fraction_ = moved - whole;
    position = std::min(position + static_cast<std::int64_t>(whole), length);
}

Result<void> FakeWaveAudio::playFrom(std::int64_t ms) {
    commands.push_back(WaveAudioCommand::playFrom(ms));
    if (!open_) return makeError("the sound device is not open");
    // A start exactly at `length` is accepted; elapse() then moves no further.
    if (failPlay || ms < 0 || ms > length) return makeError("play position outside the sound");
    playing = true;
    position = ms;
    fraction_ = 0;
    return {};
}

Result<void> FakeWaveAudio::stop() {
    commands.push_back(WaveAudioCommand::stop());
    if (!open_) return makeError("the sound device is not open");
    playing = false;
    return {};
}

Result<void> FakeWaveAudio::close() {
    commands.push_back(WaveAudioCommand::close());
    if (!open_) return makeError("the sound device is not open");
    open_ = false;
    playing = false;
    return {};
}

}  // namespace sr::platform
