// The section's sound for the page: the WAV file as `screenreel sound` writes it, to be saved, and
// the sound played through the web wave-audio device. Sections are counted from 1.

#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "container/sound.h"
#include "web_core.h"
#include "web_wave_audio.h"

namespace sr::web {

namespace {

WebWaveAudio device;
int deviceSection = 0;          // the section whose sound the device has open (0: none)
std::vector<std::uint8_t> wav;  // the last WAV handed out

// Checks that section `s` has a sound that may be read; the message as the command line gives it.
const SectionPayload* soundSection(int s) {
    const SectionPayload* section = openSection(s);
    if (!section) {
        setError("no section " + std::to_string(s));
        return nullptr;
    }
    if (!openUnlocked()) {
        setError("the recording is protected by a play password");
        return nullptr;
    }
    if (!section->hasSound()) {
        setError("section " + std::to_string(s) + " has no sound");
        return nullptr;
    }
    return section;
}

// The section's WAV, unpacked from its sound block into `sink`.
bool extract(int s, const SectionPayload& section, const SoundSink& sink) {
    const std::string where = "section " + std::to_string(s) + ": sound: ";
    if (auto head = readSoundHead(*openSource(), section); !head) {
        setError(where + head.error().message);
        return false;
    }
    if (auto result = extractsound(*openSource(), section, sink); !result) {
        setError(where + result.error().message);
        return false;
    }
    return true;
}

}  // namespace

}  // namespace sr::web

using namespace sr;
using namespace sr::web;

extern "C" {

// The WAV file of section `s`'s sound, byte for byte as `screenreel sound` writes it; its size by
// sr_sound_wav_size. Null after an error.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* sr_sound_wav(int s) {
    wav.clear();
    const SectionPayload* section = soundSection(s);
    if (!section) return nullptr;
    std::vector<std::uint8_t> bytes;
    const bool ok = extract(s, *section, [&](std::span<const std::uint8_t> part) -> Result<void> {
        bytes.insert(bytes.end(), part.begin(), part.end());
        return {};
    });
    if (!ok) return nullptr;
    wav = std::move(bytes);
    // A WAV of no bytes still has an address to hand out.
    wav.reserve(1);
    return wav.data();
}

EMSCRIPTEN_KEEPALIVE int sr_sound_wav_size() { return static_cast<int>(wav.size()); }

// Lets the WAV handed out last go.
EMSCRIPTEN_KEEPALIVE void sr_sound_wav_release() { wav = {}; }

// Opens section `s`'s sound in the wave-audio device: its WAV is written to the in-memory file
// system, decoded there and removed. 1 on success (also when it
// is open already).
EMSCRIPTEN_KEEPALIVE int sr_sound_open(int s) {
    if (deviceSection == s && device.isOpen()) return 1;
    if (device.isOpen()) (void)device.close();
    deviceSection = 0;
    const SectionPayload* section = soundSection(s);
    if (!section) return 0;
    const std::string path = "/tmp/section-" + std::to_string(s) + ".wav";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        setError("cannot write the sound file " + path);
        return 0;
    }
    const bool ok = extract(s, *section, [&](std::span<const std::uint8_t> part) -> Result<void> {
        if (std::fwrite(part.data(), 1, part.size(), out) != part.size())
            return makeError("cannot write the sound file " + path, ErrorKind::Io);
        return {};
    });
    const bool closed = std::fclose(out) == 0;
    Result<void> opened = makeError("cannot write the sound file " + path, ErrorKind::Io);
    if (ok && closed) opened = device.open(path);
    // The device holds the decoded samples: the file is not needed any more.
    std::remove(path.c_str());
    if (!ok) return 0;
    if (!opened) {
        setError("section " + std::to_string(s) + ": sound: " + opened.error().message);
        return 0;
    }
    deviceSection = s;
    return 1;
}

// Plays the open sound from `ms` milliseconds. 1 on success.
EMSCRIPTEN_KEEPALIVE int sr_sound_play(double ms) {
    if (auto played = device.playFrom(static_cast<std::int64_t>(ms)); !played) {
        setError(played.error().message);
        return 0;
    }
    return 1;
}

EMSCRIPTEN_KEEPALIVE void sr_sound_stop() {
    if (device.isOpen()) (void)device.stop();
}

EMSCRIPTEN_KEEPALIVE void sr_sound_close() {
    if (device.isOpen()) (void)device.close();
    deviceSection = 0;
}

// Where the sound plays now, or where it stopped, in milliseconds.
EMSCRIPTEN_KEEPALIVE double sr_sound_position() { return static_cast<double>(device.positionMs()); }

}  // extern "C"
