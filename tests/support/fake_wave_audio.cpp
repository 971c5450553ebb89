#include "support/fake_wave_audio.h"

#include <sys/stat.h>

#include <ostream>

namespace sr::platform {

std::string describe(const WaveAudioCommand& c) {
    switch (c.kind) {
        case WaveAudioCommand::Kind::Open: return "open(" + c.path + ")";
        case WaveAudioCommand::Kind::PlayFrom: return "playFrom(" + std::to_string(c.ms) + ")";
        case WaveAudioCommand::Kind::Stop: return "stop";
        case WaveAudioCommand::Kind::Close: return "close";
    }
    return "?";
}

void PrintTo(const WaveAudioCommand& command, std::ostream* os) { *os << describe(command); }

Result<void> FakeWaveAudio::open(const std::string& path) {
    commands.push_back(WaveAudioCommand::open(path));
    open_ = false;
    playing = false;
    struct stat st {};
    if (failOpen || ::stat(path.c_str(), &st) != 0) return makeError("cannot open " + path, ErrorKind::Io);
    open_ = true;
    position = 0;
    return {};
}

Result<void> FakeWaveAudio::playFrom(std::int64_t ms) {
    commands.push_back(WaveAudioCommand::playFrom(ms));
    if (!open_) return makeError("the sound device is not open");
    if (failPlay || ms < 0 || ms > length) return makeError("play position outside the sound");
    playing = true;
    position = ms;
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
