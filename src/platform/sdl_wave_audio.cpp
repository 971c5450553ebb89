#include "platform/sdl_wave_audio.h"

#include <SDL.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace sr::platform {

SdlWaveAudio::~SdlWaveAudio() { (void)close(); }

Result<void> SdlWaveAudio::open(const std::string& path) {
    (void)close();
    auto decoder = WavDecoder::open(path);
    if (!decoder) return decoder.error();

    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return makeError(std::string("no sound output: ") + SDL_GetError(), ErrorKind::Io);
    }
    const int rate = (*decoder)->sampleRate();
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>((*decoder)->channels());
    // About 20 ms per callback: short enough that stop and the position follow closely.
    want.samples = static_cast<Uint16>(std::clamp<unsigned>(std::bit_ceil(static_cast<unsigned>(rate / 50)), 256, 4096));
    want.callback = &SdlWaveAudio::feed;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No format changes allowed: SDL converts to whatever the hardware wants, and the samples we
    // count are the file's.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        std::string why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return makeError("cannot open a sound output: " + why, ErrorKind::Io);
    }
    decoder_ = std::move(*decoder);
    decoder_->setInterrupt(&stopDecoding_);
    bytesPerFrame_ = static_cast<int>(sizeof(std::int16_t)) * decoder_->channels();
    ring_.reset(static_cast<std::size_t>(rate) * bytesPerFrame_ * kAheadMs / 1000);
    startMs_ = 0;
    consumedFrames_ = 0;
    return {};
}

void SdlWaveAudio::feed(void* self, std::uint8_t* stream, int length) {
    auto* device = static_cast<SdlWaveAudio*>(self);
    const std::size_t got = device->ring_.read(stream, static_cast<std::size_t>(length));
    // An empty ring (decoding behind, or the end) gives silence, which does not move the position.
    std::memset(stream + got, 0, static_cast<std::size_t>(length) - got);
    // Muted or not, the ring is drained and the frames counted: the sound goes on unheard.
    applyVolume(reinterpret_cast<std::int16_t*>(stream), got / sizeof(std::int16_t), device->volume_.load(),
                device->muted_.load());
    device->consumedFrames_.fetch_add(static_cast<std::int64_t>(got) / device->bytesPerFrame_,
                                      std::memory_order_relaxed);
    device->changed_.notify_one();
}

// Wakes a waiter on `changed_` (playFrom's wait for the first piece, the decoding thread's wait for
// room). Taking the lock first means the waiter is either still before its test (and will see the
// new state) or already waiting (and gets the notification).
void SdlWaveAudio::wake() {
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

bool SdlWaveAudio::writeToRing(const std::uint8_t* data, std::size_t bytes) {
    while (bytes > 0) {
        if (stopDecoding_) return false;
        const std::size_t put = ring_.write(data, bytes);
        data += put;
        bytes -= put;
        if (put > 0) wake();
        if (bytes == 0) break;
        std::unique_lock lock(mutex_);
        // The callback's notification comes without the lock, so it can slip by; the timeout
        // bounds what a missed one costs.
        changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}

void SdlWaveAudio::decodeAhead(std::int64_t startFrame, double tempo) {
    if (!decoder_->seek(startFrame)) {
        decodingEnded_ = true;
        wake();
        return;
    }
    // Decode in pieces of an eighth of the ring, so the ring refills long before it runs dry.
    const std::size_t pieceFrames = std::max<std::size_t>(ring_.capacity() / 8 / bytesPerFrame_, 1);
    std::vector<std::int16_t> piece(pieceFrames * decoder_->channels());
    if (tempo != 1.0) {
        auto stretcher = TempoStretcher::make(decoder_->sampleRate(), decoder_->channels(), tempo);
        if (stretcher) {
            std::vector<std::int16_t> stretched(piece.size());
            bool more = true;
            while (!stopDecoding_) {
                if (more) {
                    auto got = decoder_->read(piece.data(), pieceFrames);
                    if (!got || *got == 0) {
                        more = false;
                        if (!(*stretcher)->finish()) break;
                    } else if (!(*stretcher)->push(piece.data(), *got)) {
                        break;
                    }
                }
                std::size_t out = 0;
                for (;;) {
                    auto pulled = (*stretcher)->pull(stretched.data(), pieceFrames);
                    if (!pulled || *pulled == 0) break;
                    out += *pulled;
                    if (!writeToRing(reinterpret_cast<const std::uint8_t*>(stretched.data()), *pulled * bytesPerFrame_))
                        break;
                }
                if (!more && out == 0) break;
            }
            decodingEnded_ = true;
            wake();
            return;
        }
        // A stretcher that cannot be made leaves the sound as recorded rather than silent.
    }
    while (!stopDecoding_) {
        if (ring_.writable() < pieceFrames * bytesPerFrame_) {
            std::unique_lock lock(mutex_);
            // The callback's notification comes without the lock, so it can slip by; the timeout
            // bounds what a missed one costs.
            changed_.wait_for(lock, std::chrono::milliseconds(20));
            continue;
        }
        auto got = decoder_->read(piece.data(), pieceFrames);
        if (!got || *got == 0) break;
        ring_.write(reinterpret_cast<const std::uint8_t*>(piece.data()), *got * bytesPerFrame_);
        wake();
    }
    decodingEnded_ = true;
    wake();
}

void SdlWaveAudio::haltOutput() {
    if (device_ == 0) return;
    SDL_PauseAudioDevice(device_, 1);
    // Taking the device lock waits for a callback that is running; once paused, none starts again.
    SDL_LockAudioDevice(device_);
    SDL_UnlockAudioDevice(device_);
    if (decoding_.joinable()) {
        stopDecoding_ = true;
        wake();
        decoding_.join();
        stopDecoding_ = false;
    }
    ring_.clear();
}

Result<void> SdlWaveAudio::playFrom(std::int64_t ms) {
    if (device_ == 0) return makeError("the sound device is not open");
    const std::int64_t length = lengthMs();
    if (ms < 0 || (length >= 0 && ms > length)) {
        return makeError("play position " + std::to_string(ms) + " ms lies outside the sound (" +
                         std::to_string(length) + " ms)");
    }
    haltOutput();
    const std::int64_t frame = ms * decoder_->sampleRate() / 1000;
    startMs_ = ms;
    consumedFrames_ = 0;
    decodingEnded_ = false;
    playTempo_ = tempo_;
    playing_ = true;
    decoding_ = std::thread([this, frame, tempo = tempo_] { decodeAhead(frame, tempo); });
    {
        const std::size_t firstPiece = ring_.capacity() / 8;
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::milliseconds(kStartWaitMs),
                          [&] { return decodingEnded_ || ring_.readable() >= firstPiece; });
    }
    SDL_PauseAudioDevice(device_, 0);
    return {};
}

Result<void> SdlWaveAudio::stop() {
    if (device_ == 0) return makeError("the sound device is not open");
    haltOutput();
    playing_ = false;
    return {};
}

Result<void> SdlWaveAudio::setTempo(double tempo) {
    if (!(tempo >= kMinTempo && tempo <= kMaxTempo)) {
        return makeError("tempo " + std::to_string(tempo) + " lies outside 0.25 to 4");
    }
    if (tempo == tempo_) return {};
    tempo_ = tempo;
    if (device_ == 0 || !playing_) return {};
    // Going on from the sample that went out last: what was decoded ahead at the old tempo is
    // dropped, and the gap is one piece's decoding and stretching.
    std::int64_t at = positionMs();
    const std::int64_t length = lengthMs();
    if (length >= 0) at = std::min(at, length);
    return playFrom(at);
}

void SdlWaveAudio::applyVolume(std::int16_t* samples, std::size_t count, double volume, bool muted) {
    if (muted || volume <= 0) {
        std::fill(samples, samples + count, std::int16_t{0});
        return;
    }
    if (volume >= 1) return;
    for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<std::int16_t>(std::lround(samples[i] * volume));
}

Result<void> SdlWaveAudio::setVolume(double volume) {
    if (!(volume >= 0 && volume <= 1)) return makeError("volume " + std::to_string(volume) + " lies outside 0 to 1");
    volume_ = volume;
    return {};
}

Result<void> SdlWaveAudio::setMuted(bool muted) {
    muted_ = muted;
    return {};
}

Result<void> SdlWaveAudio::close() {
    if (device_ == 0) return makeError("the sound device is not open");
    haltOutput();
    playing_ = false;
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device_ = 0;
    decoder_.reset();
    return {};
}

std::int64_t SdlWaveAudio::positionMs() const {
    if (decoder_ == nullptr) return 0;
    // From the asked millisecond rather than from its sample frame, so that a play from ms
    // reports ms and not the millisecond below it.
    const std::int64_t out = consumedFrames_.load(std::memory_order_relaxed);
    const double tempo = playTempo_.load();
    if (tempo == 1.0) return startMs_.load() + out * 1000 / decoder_->sampleRate();
    // The stretcher keeps its output level with its input (it tracks both to the sample), so the
    // output's sample frames times the tempo are the recording's.
    return startMs_.load() + static_cast<std::int64_t>(static_cast<double>(out) * 1000.0 * tempo / decoder_->sampleRate());
}

std::int64_t SdlWaveAudio::lengthMs() const {
    if (decoder_ == nullptr || decoder_->lengthFrames() < 0) return -1;
    return decoder_->lengthFrames() * 1000 / decoder_->sampleRate();
}

}  // namespace sr::platform
