#pragma once
// Inputs for the writer tests and small readers of the bytes it writes.

#include <cstdint>
#include <string>

#include "authoring/writer.h"

namespace sr::authoring::test {

// A complete WAV file: RIFF header and `samples` 16-bit mono PCM samples of a sine tone.
Bytes sineWav(std::size_t samples);
// `n` pseudo-random bytes (incompressible), the same for the same seed.
Bytes noise(std::size_t n, std::uint32_t seed);

// A section with every field set to a value of its own, clicks, key frames and the given sound.
SectionSpec sampleSection(std::optional<SoundSpec> sound);

std::int32_t i32At(const Bytes& b, std::int64_t offset);
std::string textAt(const Bytes& b, std::int64_t offset, std::size_t count);

}  // namespace sr::authoring::test
