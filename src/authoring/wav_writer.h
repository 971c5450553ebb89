#pragma once
// PCM WAV files built in memory, for demo recordings, benchmarks and tests.

#include <cstdint>
#include <vector>

#include "container/byte_source.h"

namespace sr::authoring {

// A RIFF/WAVE file with a 16-byte PCM fmt chunk and the given 16-bit samples (interleaved when
// channels > 1).
Bytes pcmWav(const std::vector<std::int16_t>& samples, std::int32_t sampleRate, std::int32_t channels = 1);

// `ms` milliseconds of a steady 16-bit mono tone (6000 x sin(0.05 x sample index)), for tests.
Bytes toneWav(std::int32_t ms, std::int32_t sampleRate);

// A short tune of sine notes with soft edges, `seconds` long, mono 16-bit: recognisable by ear and
// by its spectrum, and the same on every call.
Bytes demoTuneWav(double seconds, std::int32_t sampleRate = 22050);

}  // namespace sr::authoring
