// The section's sound for the page: the WAV file as `screenreel sound` writes it, to be saved.
// Sections are counted from 1. (What plays is the playback's: web_playback.cpp.)

#include <emscripten.h>

#include <cstdint>
#include <string>
#include <vector>

#include "container/sound.h"
#include "page_services.h"
#include "web_core.h"

namespace sr::web {

namespace {

std::vector<std::uint8_t> wav;  // the last WAV handed out

// Checks that section `s` has a sound that may be read; the message as the command line gives it.
const SectionPayload* soundSection(int s) {
    const SectionPayload* section = openSection(s);
    if (!section) {
        setError("no section " + std::to_string(s), PageError::Usage);
        return nullptr;
    }
    if (!openUnlocked()) {
        setError("the recording is protected by a play password", PageError::Password);
        return nullptr;
    }
    if (!section->hasSound()) {
        setError("section " + std::to_string(s) + " has no sound", PageError::Usage);
        return nullptr;
    }
    return section;
}

// The section's WAV, unpacked from its sound block into `sink`.
bool extract(int s, const SectionPayload& section, const SoundSink& sink) {
    const std::string where = "section " + std::to_string(s) + ": sound: ";
    auto head = readSoundHead(*openSource(), section);
    if (!head) {
        setError(head.error(), where);
        return false;
    }
    // The WAV is collected in memory before the page saves it.
    if (auto room = checkPageSoundBytes(head->maxWavBytes); !room) {
        setError(room.error(), where);
        return false;
    }
    if (auto result = extractsound(*openSource(), section, sink); !result) {
        setError(result.error(), where);
        return false;
    }
    return true;
}

const std::uint8_t* soundWav(int s) {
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

}  // namespace

}  // namespace sr::web

using namespace sr;
using namespace sr::web;

extern "C" {

// The WAV file of section `s`'s sound, byte for byte as `screenreel sound` writes it; its size by
// sr_sound_wav_size. Null after an error.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* sr_sound_wav(int s) {
    return guarded([s] { return soundWav(s); }, static_cast<const std::uint8_t*>(nullptr));
}

EMSCRIPTEN_KEEPALIVE int sr_sound_wav_size() { return static_cast<int>(wav.size()); }

// Lets the WAV handed out last go.
EMSCRIPTEN_KEEPALIVE void sr_sound_wav_release() { wav = {}; }

}  // extern "C"
