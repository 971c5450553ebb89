#pragma once
// The wave-audio device, our stand-in for the MCI "waveaudio" device: one WAV file is open at a
// time; it plays from a position in milliseconds without the caller waiting for the end, and
// stops and closes with the caller waiting until the output has stopped.

#include <cstdint>
#include <string>

#include "base/result.h"

namespace sr::platform {

class WaveAudioDevice {
public:
    virtual ~WaveAudioDevice() = default;

    // Opens `path` for playing, closing whatever was open before. Fails for a file that is not a
    // WAV this device can decode, or when there is no sound output.
    virtual Result<void> open(const std::string& path) = 0;
    // Plays from `ms` milliseconds into the sound and returns at once; a play already running is
    // stopped first. Fails when nothing is open or `ms` lies past the end of the sound.
    virtual Result<void> playFrom(std::int64_t ms) = 0;
    // Stops playing; returns when no more samples go out. The position stays where it stopped.
    virtual Result<void> stop() = 0;
    // Stops and closes the file.
    virtual Result<void> close() = 0;

    // Plays the sound `tempo` times as fast with its pitch kept (0.25 to 4; 1 as recorded), from
    // now on: a play that runs goes on from where it is, without a jump. Positions stay
    // milliseconds of the recording. Kept across stop, playFrom and open. A device that cannot
    // stretch the sound refuses every tempo but 1.
    virtual Result<void> setTempo(double tempo) {
        if (tempo == 1.0) return {};
        return makeError("this sound output plays only at the recorded speed", ErrorKind::Io);
    }

    // The loudness of what plays, from now on: `volume` from 0 (silence) to 1 (as recorded), and
    // muted, which sends silence while the sound goes on in step, so that unmuting needs no seek.
    // A device may start each file it opens as recorded and not muted: the caller sets them again
    // after open. One without a volume of its own ignores them.
    virtual Result<void> setVolume(double volume) {
        (void)volume;
        return {};
    }
    virtual Result<void> setMuted(bool muted) {
        (void)muted;
        return {};
    }

    virtual bool isOpen() const = 0;
    // Milliseconds into the sound of the samples handed to the output so far (of the recording,
    // whatever the tempo); while stopped, where it stopped.
    virtual std::int64_t positionMs() const = 0;
    // Length of the open sound in milliseconds; -1 when unknown or nothing is open.
    virtual std::int64_t lengthMs() const = 0;
};

}  // namespace sr::platform
