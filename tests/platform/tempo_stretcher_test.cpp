// The sound's time stretcher: the length of what comes out at each tempo, the pitch kept, the
// stretched sound level with the recording over a quarter of an hour, and the tempi refused.

#include "platform/tempo_stretcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace sr::platform {
namespace {

constexpr double kPi = 3.14159265358979323846;

// A sine of `hz` in every channel, continuing from sample frame `from`.
std::vector<std::int16_t> tone(double hz, int rate, int channels, std::size_t frames, std::size_t from = 0) {
    std::vector<std::int16_t> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(8000 * std::sin(2 * kPi * hz * static_cast<double>(from + i) / rate));
        for (int c = 0; c < channels; ++c) samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = v;
    }
    return samples;
}

// Everything the stretcher makes of `input`, fed in pieces of `piece` sample frames.
std::vector<std::int16_t> stretchAll(TempoStretcher& stretcher, const std::vector<std::int16_t>& input,
                                     std::size_t piece) {
    const auto channels = static_cast<std::size_t>(stretcher.channels());
    std::vector<std::int16_t> out;
    std::vector<std::int16_t> buffer(4096 * channels);
    const auto drain = [&] {
        for (;;) {
            auto got = stretcher.pull(buffer.data(), 4096);
            EXPECT_TRUE(got.ok());
            if (!got.ok() || *got == 0) return;
            out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got * channels));
        }
    };
    const std::size_t frames = input.size() / channels;
    for (std::size_t at = 0; at < frames; at += piece) {
        const std::size_t n = std::min(piece, frames - at);
        EXPECT_TRUE(stretcher.push(input.data() + at * channels, n).ok());
        drain();
    }
    EXPECT_TRUE(stretcher.finish().ok());
    drain();
    return out;
}

// The strongest frequency of channel 0, from its upward zero crossings.
double frequencyOf(const std::vector<std::int16_t>& samples, int channels, int rate) {
    std::size_t first = 0;
    std::size_t last = 0;
    int crossings = 0;
    const std::size_t frames = samples.size() / static_cast<std::size_t>(channels);
    for (std::size_t i = 1; i < frames; ++i) {
        const auto before = samples[(i - 1) * static_cast<std::size_t>(channels)];
        const auto now = samples[i * static_cast<std::size_t>(channels)];
        if (before < 0 && now >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}

struct TempoCase {
    double tempo;
    int rate;
    int channels;
};

TEST(TempoStretcher, KeepsThePitchAndDividesTheLengthByTheTempo) {
    for (const TempoCase& c : {TempoCase{0.5, 8000, 1}, TempoCase{0.75, 22050, 2}, TempoCase{1.25, 8000, 1},
                               TempoCase{1.5, 44100, 2}, TempoCase{1.75, 11025, 1}, TempoCase{2, 22050, 1},
                               TempoCase{3, 8000, 2}, TempoCase{0.25, 8000, 1}, TempoCase{4, 16000, 1}}) {
        SCOPED_TRACE(testing::Message() << c.tempo << "x, " << c.rate << " Hz, " << c.channels << " channels");
        auto stretcher = TempoStretcher::make(c.rate, c.channels, c.tempo);
        ASSERT_TRUE(stretcher.ok()) << stretcher.error().message;
        const std::size_t frames = static_cast<std::size_t>(c.rate) * 4;
        const auto out = stretchAll(**stretcher, tone(440, c.rate, c.channels, frames), 1000);
        const double outFrames = static_cast<double>(out.size()) / c.channels;
        EXPECT_NEAR(outFrames, frames / c.tempo, 0.03 * frames / c.tempo);
        EXPECT_NEAR(frequencyOf(out, c.channels, c.rate), 440, 440 * 0.02);
    }
}

// Fifteen minutes of recording at 1.5x make ten minutes of output, and a mark in the recording at
// every minute comes out where the output's length so far times the tempo says (what the device's
// position counts on), within 40 ms: the stretching never drifts.
TEST(TempoStretcher, StaysLevelWithTheRecordingForAQuarterOfAnHour) {
    constexpr int kRate = 8000;
    constexpr double kTempo = 1.5;
    constexpr std::size_t kMinute = static_cast<std::size_t>(kRate) * 60;
    constexpr std::size_t kMarkFrames = kRate * 30 / 1000;  // 30 ms
    auto made = TempoStretcher::make(kRate, 1, kTempo);
    ASSERT_TRUE(made.ok()) << made.error().message;
    TempoStretcher& stretcher = **made;
    // A quiet low tone with a loud burst at the start of every minute but the first.
    const auto recording = [](std::size_t from, std::size_t frames) {
        std::vector<std::int16_t> samples(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            const std::size_t at = from + i;
            const bool mark = at >= kMinute && at % kMinute < kMarkFrames;
            const double hz = mark ? 1000 : 200;
            samples[i] = static_cast<std::int16_t>((mark ? 12000 : 1000) * std::sin(2 * kPi * hz * static_cast<double>(at) / kRate));
        }
        return samples;
    };
    const std::size_t piece = kRate / 16;  // what the device decodes at a time
    const std::size_t total = kMinute * 15;
    std::vector<std::int16_t> out(8192);
    std::size_t produced = 0;
    std::vector<std::size_t> marks;  // output sample frames where a burst begins
    bool inMark = false;
    const auto take = [&] {
        for (;;) {
            auto got = stretcher.pull(out.data(), out.size());
            ASSERT_TRUE(got.ok());
            if (*got == 0) return;
            for (std::size_t i = 0; i < *got; ++i) {
                const bool loud = std::abs(out[i]) > 6000;
                if (loud && !inMark && (marks.empty() || produced + i > marks.back() + kRate)) marks.push_back(produced + i);
                if (loud) inMark = true;
                else if (inMark && produced + i > marks.back() + kRate / 10) inMark = false;
            }
            produced += *got;
        }
    };
    for (std::size_t in = 0; in < total; in += piece) {
        const auto samples = recording(in, piece);
        ASSERT_TRUE(stretcher.push(samples.data(), piece).ok());
        take();
    }
    ASSERT_TRUE(stretcher.finish().ok());
    take();

    ASSERT_EQ(marks.size(), 14u);
    for (std::size_t m = 0; m < marks.size(); ++m) {
        SCOPED_TRACE(testing::Message() << "minute " << m + 1);
        const double recordingMs = static_cast<double>(kMinute * (m + 1)) * 1000 / kRate;
        EXPECT_NEAR(static_cast<double>(marks[m]) * kTempo * 1000 / kRate, recordingMs, 40);
    }
    EXPECT_NEAR(static_cast<double>(produced) * 1000 / kRate, 10 * 60 * 1000, 40);
}

TEST(TempoStretcher, RefusesWhatItCannotStretch) {
    struct Case {
        int rate;
        int channels;
        double tempo;
    };
    for (const Case& c : {Case{8000, 1, 0.2}, Case{8000, 1, 4.5}, Case{8000, 1, std::nan("")}, Case{8000, 3, 1.5},
                          Case{0, 1, 1.5}, Case{8000, 0, 1.5}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels, " << c.tempo);
        EXPECT_FALSE(TempoStretcher::make(c.rate, c.channels, c.tempo).ok());
    }
    auto stretcher = TempoStretcher::make(8000, 1, 1.5);
    ASSERT_TRUE(stretcher.ok());
    ASSERT_TRUE((*stretcher)->finish().ok());
    const std::int16_t sample = 1;
    EXPECT_FALSE((*stretcher)->push(&sample, 1).ok()) << "nothing goes in after the end";
}

}  // namespace
}  // namespace sr::platform
