#include "web_wave_audio.h"

#include <emscripten.h>

#include <algorithm>
#include <vector>

#include "page_services.h"
#include "platform/wav_decoder.h"

// The page's side of the device, reached through the worker (Module.srSound, see worker.js). The
// samples are copied into a buffer of their own, which the worker transfers to the page.
EM_JS(void, sr_web_sound_open, (const std::int16_t* samples, double frames, int channels, int rate, double lengthMs), {
    Module.srSound({
        type: 'open', channels: channels, rate: rate, frames: frames, lengthMs: lengthMs,
        samples: HEAP16.slice(samples >> 1, (samples >> 1) + frames * channels),
    });
});
EM_JS(void, sr_web_sound_play, (double ms), { Module.srSound({ type: 'play', ms: ms }); });
EM_JS(void, sr_web_sound_stop, (), { Module.srSound({ type: 'stop' }); });
EM_JS(void, sr_web_sound_close, (), { Module.srSound({ type: 'close' }); });

namespace sr::web {

namespace {

constexpr std::size_t kReadFrames = 1 << 16;

}  // namespace

WebWaveAudio::~WebWaveAudio() {
    if (open_) (void)close();
}

Result<void> WebWaveAudio::open(const std::string& path) {
    if (open_) (void)close();
    auto decoder = platform::WavDecoder::open(path);
    if (!decoder) return decoder.error();
    platform::WavDecoder& d = **decoder;
    const std::size_t channels = static_cast<std::size_t>(d.channels());
    // Grown as the samples come: the length the decoder tells may come from a header that claims
    // more than the file holds.
    std::vector<std::int16_t> samples;
    for (;;) {
        const std::size_t at = samples.size();
        // A coded sound (MP3, ADPCM) decodes to many times its WAV's size: the samples have a
        // budget of their own.
        const auto bytes = static_cast<std::int64_t>((at + kReadFrames * channels) * sizeof(std::int16_t));
        if (auto room = checkPageSoundBytes(bytes); !room) {
            if (refused) refused(room.error().message);
            return room.error();
        }
        samples.resize(at + kReadFrames * channels);
        auto got = d.read(samples.data() + at, kReadFrames);
        if (!got) return got.error();
        samples.resize(at + *got * channels);
        if (*got == 0) break;
    }
    const std::int64_t frames = static_cast<std::int64_t>(samples.size() / channels);
    lengthMs_ = d.lengthFrames() < 0 ? -1 : d.lengthFrames() * 1000 / d.sampleRate();
    soundMs_ = frames * 1000 / d.sampleRate();
    sr_web_sound_open(samples.data(), static_cast<double>(frames), d.channels(), d.sampleRate(),
                      static_cast<double>(lengthMs_));
    open_ = true;
    playing_ = false;
    startMs_ = 0;
    return {};
}

Result<void> WebWaveAudio::playFrom(std::int64_t ms) {
    if (!open_) return makeError("the sound device is not open");
    if (ms < 0 || (lengthMs_ >= 0 && ms > lengthMs_)) {
        return makeError("play position " + std::to_string(ms) + " ms lies outside the sound (" +
                         std::to_string(lengthMs_) + " ms)");
    }
    sr_web_sound_play(static_cast<double>(ms));
    playing_ = true;
    startMs_ = ms;
    startClock_ = emscripten_get_now();
    return {};
}

Result<void> WebWaveAudio::stop() {
    if (!open_) return makeError("the sound device is not open");
    if (playing_) {
        startMs_ = positionMs();
        playing_ = false;
        sr_web_sound_stop();
    }
    return {};
}

Result<void> WebWaveAudio::close() {
    if (!open_) return makeError("the sound device is not open");
    (void)stop();
    sr_web_sound_close();
    open_ = false;
    lengthMs_ = -1;
    soundMs_ = 0;
    startMs_ = 0;
    return {};
}

std::int64_t WebWaveAudio::positionMs() const {
    if (!open_) return 0;
    if (!playing_) return startMs_;
    // The page plays what it was handed and no further.
    const auto played = static_cast<std::int64_t>(emscripten_get_now() - startClock_);
    return std::min(startMs_ + std::max<std::int64_t>(played, 0), std::max(soundMs_, startMs_));
}

}  // namespace sr::web
