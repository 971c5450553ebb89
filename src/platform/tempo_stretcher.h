#pragma once
// Plays sound faster or slower with its pitch kept: interleaved signed 16-bit samples go in at the
// recording's pace and come out `tempo` times as fast (1.5: 15 s of sound become 10 s), by FFmpeg's
// `atempo` filter (libavfilter). The wave-audio device puts it between the decoder and the output;
// the benchmarks and tests drive it on its own.
//
// A single atempo stage takes tempi from 0.5 up; slower ones are made of several stages of 0.5 and
// one for the rest, so every tempo the player offers (0.25 to 4) is one stretcher.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/result.h"

namespace sr::platform {

inline constexpr double kMinTempo = 0.25;
inline constexpr double kMaxTempo = 4.0;

class TempoStretcher {
public:
    // `channels` 1 or 2, `sampleRate` as WavDecoder gives it; tempo within kMinTempo..kMaxTempo.
    static Result<std::unique_ptr<TempoStretcher>> make(int sampleRate, int channels, double tempo);
    ~TempoStretcher();

    TempoStretcher(const TempoStretcher&) = delete;
    TempoStretcher& operator=(const TempoStretcher&) = delete;

    double tempo() const;
    int channels() const;

    // Hands `frames` sample frames (frames × channels() samples) to the filter.
    Result<void> push(const std::int16_t* samples, std::size_t frames);
    // No more input: what the filter still holds comes out by the following pulls.
    Result<void> finish();
    // Takes up to `maxFrames` stretched sample frames; 0 when the filter needs more input (or,
    // after finish, when all is out).
    Result<std::size_t> pull(std::int16_t* out, std::size_t maxFrames);

    struct State;

private:
    explicit TempoStretcher(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

}  // namespace sr::platform
