/*
 * Builds 16-bit PCM WAV files in memory. The two generators compute mono samples and hand them to
 * pcmWav, which puts a 44-byte header in front of them. The put helpers only append, so their
 * calls must follow the order of the file's fields. Nothing is kept between calls.
 */
#include "authoring/wav_writer.h"

#include <algorithm>
#include <cmath>

namespace sr::authoring {

namespace {
// Low byte first, whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void putTag(Bytes& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }
}  // namespace

Bytes pcmWav(const std::vector<std::int16_t>& samples, std::int32_t sampleRate, std::int32_t channels) {
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    Bytes b;
    b.reserve(44 + dataBytes);
    putTag(b, "RIFF");
    // The RIFF size leaves out the tag and the size field itself: 44 - 8 = 36 header bytes, plus
    // the samples.
    put32(b, 36 + dataBytes);
    putTag(b, "WAVE");
    putTag(b, "fmt ");
    put32(b, 16);
    put16(b, 1);  // PCM
    put16(b, static_cast<std::uint16_t>(channels));
    put32(b, static_cast<std::uint32_t>(sampleRate));
    put32(b, static_cast<std::uint32_t>(sampleRate * channels * 2));
    put16(b, static_cast<std::uint16_t>(channels * 2));
    put16(b, 16);
    putTag(b, "data");
    put32(b, dataBytes);
    for (std::int16_t s : samples) put16(b, static_cast<std::uint16_t>(s));
    return b;
}

Bytes toneWav(std::int32_t ms, std::int32_t sampleRate) {
    // The product is taken in 64 bits because it can pass 2^31: 60000 ms at 48000 Hz gives
    // 2,880,000,000 before the division.
    const auto count = static_cast<std::size_t>(static_cast<std::int64_t>(sampleRate) * ms / 1000);
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::int16_t>(6000.0 * std::sin(static_cast<double>(i) * 0.05));
    return pcmWav(samples, sampleRate, 1);
}

Bytes demoTuneWav(double seconds, std::int32_t sampleRate) {
    // A pentatonic phrase, a note every 0.4 s.
    static const double notes[] = {523.25, 587.33, 659.25, 783.99, 880.00, 783.99, 659.25, 587.33};
    const double noteLength = 0.4;
    const auto total = static_cast<std::size_t>(seconds * sampleRate);
    std::vector<std::int16_t> samples(total);
    for (std::size_t i = 0; i < total; ++i) {
        double t = static_cast<double>(i) / sampleRate;
        auto note = static_cast<std::size_t>(t / noteLength);
        double inNote = t - static_cast<double>(note) * noteLength;
        // Rises over the first 20 ms and falls linearly to 0 at the note's end; 10 ms in, it is
        // 0.5 x 0.975 = 0.4875. Being 0 where the pitch changes, it hides the jump in the sine's
        // phase.
        double envelope = std::min(1.0, inNote / 0.02) * std::max(0.0, 1.0 - inNote / noteLength);
        // The phrase repeats after 8 notes: at t = 3.3 s, note is 8 and the index wraps to 0.
        double f = notes[note % (sizeof notes / sizeof notes[0])];
        samples[i] = static_cast<std::int16_t>(9000.0 * envelope * std::sin(2 * M_PI * f * t));
    }
    return pcmWav(samples, sampleRate, 1);
}

}  // namespace sr::authoring
