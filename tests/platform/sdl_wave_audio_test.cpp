// The real wave-audio device, through SDL's "dummy" output (which plays nothing, in real time)
// and its "disk" output (which writes every sample it is given to a file, in real time), so that
// the samples that come out after a playFrom can be checked.

#include "platform/sdl_wave_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "platform/wav_decoder.h"
#include "platform/wav_fixture.h"

namespace sr::platform {
namespace {

using namespace std::chrono_literals;

// Polls every 2 ms, as the device plays in real time on its own. The condition is tested before
// the clock, so one that already holds succeeds at once; false means the limit passed. The steady
// clock keeps the limit independent of changes to the system time.
template <class Pred>
bool waitFor(Pred done, std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Sets environment variables for the test's lifetime; SDL reads them when the device opens.
class ScopedEnv {
public:
    // The old value is copied into a string before setenv, which may invalidate the pointer from
    // getenv. Only the pointer to the name is kept, so the name must outlive this object; the
    // callers pass literals.
    void set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
        setenv(name, value.c_str(), 1);
    }
    // Restores in reverse, so a variable set twice ends with its oldest value: unset, then
    // "dummy", then "disk" goes back to "dummy" and then to unset.
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->had) {
                setenv(it->name, it->value.c_str(), 1);
            } else {
                unsetenv(it->name);
            }
        }
    }

private:
    struct Saved {
        const char* name;
        // Tells a variable that was unset from one that was set to an empty string; the two are
        // restored differently.
        bool had;
        std::string value;
    };
    std::vector<Saved> saved_;
};

TEST(SdlWaveAudio, PlaysFromAPositionStopsWhereItIsAndEndsAtTheEnd) {
    ScopedEnv env;
    env.set("SDL_AUDIODRIVER", "dummy");
    test::ScratchDir dir;
    const std::string path = dir.file("dmsq0.wav");
    // 22050 * 2 mono frames at 22050 Hz last 2000 ms, the length that the limits below are
    // measured against.
    test::writePcmWav(path, test::burstNoise(22050 * 2, 1), 1, 22050, test::PcmEncoding::S16);

    SdlWaveAudio audio;
    EXPECT_FALSE(audio.playFrom(0).ok()) << "nothing open yet";
    EXPECT_FALSE(audio.stop().ok());
    ASSERT_TRUE(audio.open(path).ok());
    EXPECT_TRUE(audio.isOpen());
    EXPECT_EQ(audio.lengthMs(), 2000);
    EXPECT_FALSE(audio.playFrom(2001).ok()) << "past the end";
    EXPECT_FALSE(audio.playFrom(-1).ok());

    ASSERT_TRUE(audio.playFrom(500).ok());
    EXPECT_GE(audio.positionMs(), 500);
    ASSERT_TRUE(waitFor([&] { return audio.positionMs() >= 800; })) << audio.positionMs();
    ASSERT_TRUE(audio.stop().ok());
    const std::int64_t stoppedAt = audio.positionMs();
    // The sound must have been cut short of its end; a position resting at 2000 would hold still
    // without any stop.
    EXPECT_LT(stoppedAt, 2000);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(audio.positionMs(), stoppedAt) << "stopped means stopped";

    // Only 100 ms are left from here, so the end is reached soon. The sleep after it gives the
    // position time to run past 2000 if it were going to.
    ASSERT_TRUE(audio.playFrom(1900).ok());
    ASSERT_TRUE(waitFor([&] { return audio.positionMs() >= 2000; })) << audio.positionMs();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(audio.positionMs(), 2000) << "the position stays at the end";

    ASSERT_TRUE(audio.playFrom(2000).ok()) << "the very end is a place to play from";
    ASSERT_TRUE(audio.close().ok());
    EXPECT_FALSE(audio.isOpen());
    // With nothing open the length is -1, not 0, and a second close is refused.
    EXPECT_EQ(audio.lengthMs(), -1);
    EXPECT_FALSE(audio.close().ok());
}

TEST(SdlWaveAudio, OpenFailsForWhatItCannotPlayAndAReopenReplacesTheFile) {
    ScopedEnv env;
    env.set("SDL_AUDIODRIVER", "dummy");
    test::ScratchDir dir;
    SdlWaveAudio audio;
    EXPECT_FALSE(audio.open(dir.file("absent.wav")).ok());
    EXPECT_FALSE(audio.isOpen());

    const std::string first = dir.file("dmsq0.wav");
    const std::string second = dir.file("dmsq1.wav");
    test::writePcmWav(first, test::burstNoise(8000, 1), 1, 8000, test::PcmEncoding::S16);         // 1 s
    // ADPCM is coded in whole blocks, so the decoded sound may be a little longer than the 3000 ms
    // put in; the length is therefore checked only from below.
    test::encodeWav(second, "adpcm_ms", test::burstNoise(3 * 11025, 2), 2, 11025);                  // 3 s
    ASSERT_TRUE(audio.open(first).ok());
    ASSERT_TRUE(audio.playFrom(100).ok());
    ASSERT_TRUE(audio.open(second).ok()) << "opening closes what was open";
    EXPECT_GE(audio.lengthMs(), 3000);
    // 2500 ms is past the end of the first file (1000 ms), so this can succeed only if the second
    // file has replaced it.
    ASSERT_TRUE(audio.playFrom(2500).ok());
    EXPECT_GE(audio.positionMs(), 2500);
}

// Returns interleaved samples, one per channel in each frame. A single byte left over at the end
// is dropped by the division.
std::vector<std::int16_t> readCapture(const std::string& path) {
    const std::vector<std::uint8_t> bytes = test::readFileBytes(path);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Low byte first: 0x34 0x12 becomes 0x1234, and 0xFF 0xFF becomes 65535, which the cast
        // turns into -1.
        samples[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    return samples;
}

// Where in `haystack` (from frame `from`) the frames want[at .. at + probe) first appear; -1 if not.
long findRun(const std::vector<std::int16_t>& haystack, std::size_t from, const std::vector<std::int16_t>& want,
             std::size_t at, std::size_t probe, int channels) {
    // Frames become sample indexes by multiplying by the channel count. `want` must hold at least
    // at + probe frames and `haystack` at least `from`, since neither is checked here.
    const auto begin = want.begin() + static_cast<std::ptrdiff_t>(at * channels);
    const auto it = std::search(haystack.begin() + static_cast<std::ptrdiff_t>(from * channels), haystack.end(),
                                begin, begin + static_cast<std::ptrdiff_t>(probe * channels));
    if (it == haystack.end()) return -1;
    const std::size_t index = static_cast<std::size_t>(it - haystack.begin());
    // A match has to start on a frame boundary, or left and right would be swapped: in stereo,
    // index 8 is frame 4, while index 7 gives -1. The search is not resumed after such a match.
    return index % channels == 0 ? static_cast<long>(index / channels) : -1;
}

// How many frames from haystack[start] on equal want[at] on.
std::size_t runLength(const std::vector<std::int16_t>& haystack, std::size_t start, const std::vector<std::int16_t>& want,
                      std::size_t at, int channels) {
    std::size_t n = 0;
    // The bounds ask for one more complete frame on both sides before it is compared. With 10
    // stereo samples and start 3, n = 0 needs 8 samples and n = 1 needs 10, but n = 2 would need
    // 12, so the result is at most 2.
    while ((start + n + 1) * channels <= haystack.size() && (at + n + 1) * channels <= want.size() &&
           std::equal(haystack.begin() + static_cast<std::ptrdiff_t>((start + n) * channels),
                      haystack.begin() + static_cast<std::ptrdiff_t>((start + n + 1) * channels),
                      want.begin() + static_cast<std::ptrdiff_t>((at + n) * channels))) {
        ++n;
    }
    return n;
}

// The range is half open, and an empty one counts as silent, so a sound that begins at frame 0
// passes the check for silence before it.
bool silent(const std::vector<std::int16_t>& samples, std::size_t fromFrame, std::size_t toFrame, int channels) {
    return std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(fromFrame * channels),
                       samples.begin() + static_cast<std::ptrdiff_t>(toFrame * channels),
                       [](std::int16_t s) { return s == 0; });
}

struct CaptureCase {
    const char* name;
    int channels;
    int rate;
    const char* encoder;  // nullptr: 16-bit PCM
};

// Lets GoogleTest show a failing case by its name instead of by the bytes of the struct.
std::ostream& operator<<(std::ostream& os, const CaptureCase& c) { return os << c.name; }

class SdlWaveAudioCapture : public ::testing::TestWithParam<CaptureCase> {};

// Plays from 300 ms, then, while that plays, from 1500 ms. What comes out must be silence, the
// sound from exactly 300 ms on, silence, and the sound from exactly 1500 ms on: nothing of the
// first play after the second began, nothing from before either position.
TEST_P(SdlWaveAudioCapture, TheSamplesOfTheAskedPositionComeOut) {
    const CaptureCase& c = GetParam();
    test::ScratchDir dir;
    const std::string path = dir.file("dmsq0.wav");
    // findRun takes the first place that matches, so a probe can tell one position from another
    // only where the sound does not repeat itself.
    const std::vector<std::int16_t> source = test::burstNoise(static_cast<std::size_t>(c.rate) * 3, c.channels);
    if (c.encoder == nullptr) {
        test::writePcmWav(path, source, c.channels, c.rate, test::PcmEncoding::S16);
    } else {
        test::encodeWav(path, c.encoder, source, c.channels, c.rate);
    }
    // What the output is compared with. It is decoded from the file rather than taken from
    // `source`, because ADPCM and MP3 are lossy and do not give back the samples that were
    // encoded.
    std::vector<std::int16_t> decoded;
    {
        auto decoder = WavDecoder::open(path);
        ASSERT_TRUE(decoder.ok());
        std::vector<std::int16_t> piece(4096 * c.channels);
        // read counts in frames, hence the multiplication by the channels below. A failed read
        // ends the loop through the condition, the end of the file through a count of 0.
        while (auto got = (*decoder)->read(piece.data(), 4096)) {
            if (*got == 0) break;
            decoded.insert(decoded.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(*got * c.channels));
        }
    }

    const std::string capture = dir.file("capture.raw");
    {
        // Declared before the device, so it is destroyed after it: the variables stay in force for
        // as long as the device exists.
        ScopedEnv env;
        env.set("SDL_AUDIODRIVER", "disk");
        env.set("SDL_DISKAUDIOFILE", capture);
        SdlWaveAudio audio;
        ASSERT_TRUE(audio.open(path).ok());
        ASSERT_TRUE(audio.playFrom(300).ok());
        // 300 ms into the first play, with most of the recording still to come, so the second
        // playFrom has to interrupt a sound that is under way.
        ASSERT_TRUE(waitFor([&] { return audio.positionMs() >= 600; }));
        ASSERT_TRUE(audio.playFrom(1500).ok());
        ASSERT_TRUE(waitFor([&] { return audio.positionMs() >= 1800; }));
        // The capture is read only after the device is closed and its scope has ended, so that no
        // more samples are being added to it.
        ASSERT_TRUE(audio.close().ok());
    }

    const std::vector<std::int16_t> out = readCapture(capture);
    // At 44100 Hz, 300 ms is frame 13230 and 1500 ms is frame 66150; at 22050 Hz, 6615 and 33075.
    // The divisions leave no remainder, so the comparison can be exact to the frame.
    const std::size_t first = static_cast<std::size_t>(c.rate) * 300 / 1000;
    const std::size_t second = static_cast<std::size_t>(c.rate) * 1500 / 1000;
    // Just long enough to locate the start; runLength then checks how far the sound really agrees.
    const std::size_t probe = 64;
    const std::size_t enough = static_cast<std::size_t>(c.rate) * 300 / 1000;  // 300 ms

    const long a = findRun(out, 0, decoded, first, probe, c.channels);
    ASSERT_GE(a, 0) << "the sound from 300 ms never came out";
    EXPECT_TRUE(silent(out, 0, static_cast<std::size_t>(a), c.channels)) << "something came out before it";
    const std::size_t firstRun = runLength(out, static_cast<std::size_t>(a), decoded, first, c.channels);
    // The position went from 300 to at least 600 before the next playFrom, so at least that much
    // sound must have reached the file: the position may not run ahead of the output.
    EXPECT_GE(firstRun, enough);

    // The search starts where the first play stopped agreeing, and the silence check below covers
    // everything from there to b. Leftovers of the first play would show up in that stretch.
    const long b = findRun(out, static_cast<std::size_t>(a) + firstRun, decoded, second, probe, c.channels);
    ASSERT_GE(b, 0) << "the sound from 1500 ms never came out";
    EXPECT_TRUE(silent(out, static_cast<std::size_t>(a) + firstRun, static_cast<std::size_t>(b), c.channels))
        << "only silence between the two plays";
    EXPECT_GE(runLength(out, static_cast<std::size_t>(b), decoded, second, c.channels), enough);
}

// At a tempo the disk output gets the whole sound in 1 / tempo of its length at its own pitch, and a
// change of tempo while playing goes on from where the sound was, with no gap of silence over
// 100 ms in what came out.
TEST(SdlWaveAudio, PlaysAtATempoWithThePitchKeptAndChangesTempoWithoutAGap) {
    constexpr int kRate = 22050;
    constexpr double kPi = 3.14159265358979323846;
    test::ScratchDir dir;
    const std::string path = dir.file("dmsq0.wav");
    std::vector<std::int16_t> tone(static_cast<std::size_t>(kRate) * 2);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<std::int16_t>(8000 * std::sin(2 * kPi * 440 * static_cast<double>(i) / kRate) + 0.5);
    test::writePcmWav(path, tone, 1, kRate, test::PcmEncoding::S16);

    // Sample frames that are not silence, and the longest stretch of silence between two that are.
    struct Heard {
        std::size_t frames = 0;
        std::size_t longestGap = 0;
        double hz = 0;
    };
    // Measures only from the first to the last sample that is not zero, so the silence before the
    // sound starts and after it ends counts neither as frames nor as a gap.
    const auto hear = [](const std::vector<std::int16_t>& out) {
        Heard heard;
        // Starting values that cross over: in a capture of nothing but zeros `first` stays above
        // `last`, and the zeroed result is returned.
        std::size_t first = out.size(), last = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (out[i] == 0) continue;
            first = std::min(first, i);
            last = i;
        }
        if (first > last) return heard;
        heard.frames = last - first + 1;
        std::size_t run = 0, crossings = 0, firstCrossing = 0, lastCrossing = 0;
        for (std::size_t i = first; i <= last; ++i) {
            run = out[i] == 0 ? run + 1 : 0;
            heard.longestGap = std::max(heard.longestGap, run);
            // Counts only the passage from negative to zero or above, which a tone makes once per
            // cycle.
            if (i > first && out[i - 1] < 0 && out[i] >= 0) {
                if (crossings++ == 0) firstCrossing = i;
                lastCrossing = i;
            }
        }
        // N crossings enclose N - 1 cycles: 441 crossings spread over 22050 frames give 440 *
        // 22050 / 22050 = 440 Hz. With fewer than two there is no distance to divide by, and hz
        // stays 0.
        if (crossings > 1) heard.hz = static_cast<double>(crossings - 1) * kRate / static_cast<double>(lastCrossing - firstCrossing);
        return heard;
    };

    {
        const std::string capture = dir.file("tempo.raw");
        ScopedEnv env;
        env.set("SDL_AUDIODRIVER", "disk");
        env.set("SDL_DISKAUDIOFILE", capture);
        {
            SdlWaveAudio audio;
            ASSERT_TRUE(audio.open(path).ok());
            EXPECT_FALSE(audio.setTempo(5).ok());
            ASSERT_TRUE(audio.setTempo(1.5).ok());
            ASSERT_TRUE(audio.playFrom(0).ok());
            // Waits for slightly less than the full 2000 ms; the sleep that follows covers the
            // rest, and the position is then checked with a tolerance.
            ASSERT_TRUE(waitFor([&] { return audio.positionMs() >= 1950; })) << audio.positionMs();
            std::this_thread::sleep_for(200ms);  // the last pieces reach the file
            EXPECT_NEAR(audio.positionMs(), 2000, 40) << "the position counts the recording's milliseconds";
            ASSERT_TRUE(audio.close().ok());
        }
        const Heard heard = hear(readCapture(capture));
        // 44100 frames at tempo 1.5 shrink to 29400, give or take 3 % (882 frames).
        EXPECT_NEAR(static_cast<double>(heard.frames), kRate * 2 / 1.5, kRate * 2 / 1.5 * 0.03);
        // Merely playing the samples faster would raise the tone to 660 Hz, far outside the 2 %
        // allowed.
        EXPECT_NEAR(heard.hz, 440, 440 * 0.02);
    }
    {
        const std::string capture = dir.file("change.raw");
        ScopedEnv env;
        env.set("SDL_AUDIODRIVER", "disk");
        env.set("SDL_DISKAUDIOFILE", capture);
        {
            SdlWaveAudio audio;
            ASSERT_TRUE(audio.open(path).ok());
            ASSERT_TRUE(audio.playFrom(0).ok());
            ASSERT_TRUE(waitFor([&] { return audio.positionMs() >= 600; }));
            const std::int64_t before = audio.positionMs();
            ASSERT_TRUE(audio.setTempo(2).ok());
            const std::int64_t after = audio.positionMs();
            EXPECT_GE(after, before) << "no jump back";
            // The sound goes on between the two readings, so a small advance is expected; at tempo
            // 2, 100 ms of recording pass in 50 ms.
            EXPECT_LE(after, before + 100) << "no jump ahead";
            ASSERT_TRUE(waitFor([&] { return audio.positionMs() >= 1950; })) << audio.positionMs();
            std::this_thread::sleep_for(200ms);
            ASSERT_TRUE(audio.close().ok());
        }
        const Heard heard = hear(readCapture(capture));
        // 2205 frames at this rate. Single zeros where the tone crosses the axis make runs too,
        // but stay far below this.
        EXPECT_LT(heard.longestGap, static_cast<std::size_t>(kRate / 10)) << "a gap of silence over 100 ms";
        EXPECT_NEAR(heard.hz, 440, 440 * 0.02);
    }
}

// A mono 16-bit tone of 440 Hz at `amplitude`; apart from its first sample, never exactly zero for
// long, so that silence in a capture is silence the device sent.
std::vector<std::int16_t> tone(int rate, std::size_t frames, double amplitude) {
    constexpr double kPi = 3.14159265358979323846;
    std::vector<std::int16_t> samples(frames);
    for (std::size_t i = 0; i < frames; ++i)
        samples[i] =
            static_cast<std::int16_t>(std::lround(amplitude * std::sin(2 * kPi * 440 * static_cast<double>(i) / rate)));
    return samples;
}

struct VolumeCase {
    const char* name;
    double volume;
    bool muted;
    // Kept apart from the volume because muting overrides it: 0.5 and muted is heard as 0.
    double heardGain;  // what each sample that comes out is, times the recorded one
};

std::ostream& operator<<(std::ostream& os, const VolumeCase& c) { return os << c.name; }

class SdlWaveAudioVolume : public ::testing::TestWithParam<VolumeCase> {};

// Volume and mute set before the play (and before the open, which keeps them): every sample that
// reaches the output is the recorded one scaled and rounded, from the asked position on, and the
// position runs on as at full volume.
TEST_P(SdlWaveAudioVolume, TheSamplesComeOutScaled) {
    const VolumeCase& c = GetParam();
    constexpr int kRate = 22050;
    test::ScratchDir dir;
    const std::string path = dir.file("dmsq0.wav");
    const std::vector<std::int16_t> source = tone(kRate, kRate * 2, 20001);
    test::writePcmWav(path, source, 1, kRate, test::PcmEncoding::S16);
    std::vector<std::int16_t> expected(source);
    // lround takes halves away from zero: 101 at half volume is 50.5 and becomes 51, -101 becomes
    // -51. The search below compares exactly, so the device has to round the same way.
    for (std::int16_t& s : expected) s = static_cast<std::int16_t>(std::lround(s * c.heardGain));

    const std::string capture = dir.file("capture.raw");
    {
        ScopedEnv env;
        env.set("SDL_AUDIODRIVER", "disk");
        env.set("SDL_DISKAUDIOFILE", capture);
        SdlWaveAudio audio;
        ASSERT_TRUE(audio.setVolume(c.volume).ok());
        ASSERT_TRUE(audio.setMuted(c.muted).ok());
        ASSERT_TRUE(audio.open(path).ok());
        ASSERT_TRUE(audio.playFrom(300).ok());
        ASSERT_TRUE(waitFor([&] { return audio.positionMs() >= 800; })) << "the sound does not go on";
        ASSERT_TRUE(audio.close().ok());
    }
    const std::vector<std::int16_t> out = readCapture(capture);
    // Silence has no place that findRun could recognise, so these cases check the amount instead:
    // the position moved 500 ms, and at least 400 ms (8820 frames) of zeros must have been
    // written.
    if (c.heardGain == 0) {
        EXPECT_GE(out.size(), static_cast<std::size_t>(kRate) * 400 / 1000) << "the output went on";
        EXPECT_TRUE(silent(out, 0, out.size(), 1));
        return;
    }
    const std::size_t first = kRate * 300 / 1000;
    const long a = findRun(out, 0, expected, first, 64, 1);
    ASSERT_GE(a, 0) << "the scaled sound from 300 ms never came out";
    EXPECT_TRUE(silent(out, 0, static_cast<std::size_t>(a), 1));
    EXPECT_GE(runLength(out, static_cast<std::size_t>(a), expected, first, 1),
              static_cast<std::size_t>(kRate) * 400 / 1000);
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Volumes, SdlWaveAudioVolume,
                         ::testing::Values(VolumeCase{"full", 1, false, 1}, VolumeCase{"half", 0.5, false, 0.5},
                                           VolumeCase{"quarter", 0.25, false, 0.25}, VolumeCase{"zero", 0, false, 0},
                                           VolumeCase{"muted", 1, true, 0}, VolumeCase{"muted_at_half", 0.5, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// NaN is in the list because every ordered comparison with it is false, so a test for "below 0 or
// above 1" alone would let it through. No file is open: the range is checked regardless.
TEST(SdlWaveAudio, RefusesAVolumeOutsideZeroToOne) {
    SdlWaveAudio audio;
    for (const double volume : {-0.1, 1.01, std::nan("")}) EXPECT_FALSE(audio.setVolume(volume).ok()) << volume;
}

// Muting while playing sends silence but lets the sound run on: after unmuting, each sample is the
// one the output would have had without the mute, and the position has moved on all the while.
TEST(SdlWaveAudio, MutingKeepsTheSoundInStep) {
    constexpr int kRate = 22050;
    test::ScratchDir dir;
    const std::string path = dir.file("dmsq0.wav");
    const std::vector<std::int16_t> source = tone(kRate, kRate * 3, 12000);
    test::writePcmWav(path, source, 1, kRate, test::PcmEncoding::S16);

    const std::string capture = dir.file("capture.raw");
    {
        ScopedEnv env;
        env.set("SDL_AUDIODRIVER", "disk");
        env.set("SDL_DISKAUDIOFILE", capture);
        SdlWaveAudio audio;
        ASSERT_TRUE(audio.open(path).ok());
        ASSERT_TRUE(audio.playFrom(0).ok());
        ASSERT_TRUE(waitFor([&] { return audio.positionMs() >= 400; }));
        ASSERT_TRUE(audio.setMuted(true).ok());
        // Read after muting, so the 600 ms waited for next are all spent muted.
        const std::int64_t mutedAt = audio.positionMs();
        ASSERT_TRUE(waitFor([&] { return audio.positionMs() >= mutedAt + 600; })) << "the position stood still";
        ASSERT_TRUE(audio.setMuted(false).ok());
        ASSERT_TRUE(waitFor([&] { return audio.positionMs() >= 2000; }));
        ASSERT_TRUE(audio.close().ok());
    }
    const std::vector<std::int16_t> out = readCapture(capture);
    const long a = findRun(out, 0, source, 1, 64, 1);  // the first sample of the tone is 0
    // Frame 1 of the source was searched for, so its frame 0 lies one earlier; a result of 0 would
    // make the subtraction below wrap around.
    ASSERT_GE(a, 1);
    const std::size_t start = static_cast<std::size_t>(a) - 1;
    std::size_t longestSilence = 0, run = 0, lastHeard = 0;
    for (std::size_t i = start; i < out.size() && i - start < source.size(); ++i) {
        // A zero is accepted anywhere, since the mute may begin and end at any frame. Any other
        // value must be the source sample of the same offset, so a sound that had paused during
        // the mute would fail at the first sample after it.
        ASSERT_TRUE(out[i] == 0 || out[i] == source[i - start]) << "out of step at output frame " << i;
        run = out[i] == 0 ? run + 1 : 0;
        longestSilence = std::max(longestSilence, run);
        if (out[i] != 0) lastHeard = i - start;
    }
    // 11025 frames are 500 ms, which leaves 100 ms of the muted stretch for what was already on
    // its way to the output.
    EXPECT_GE(longestSilence, static_cast<std::size_t>(kRate) / 2) << "the mute was not heard";
    // `lastHeard` counts source frames. Reaching 1900 ms, frame 41895, shows sound well after the
    // unmuting.
    EXPECT_GE(lastHeard, static_cast<std::size_t>(kRate) * 1900 / 1000) << "the sound did not come back";
}

// One case per way of making the file: plain PCM through writePcmWav, and two lossy encodings
// through encodeWav, in mono and in stereo.
INSTANTIATE_TEST_SUITE_P(Codecs, SdlWaveAudioCapture,
                         ::testing::Values(CaptureCase{"pcm_stereo_44100", 2, 44100, nullptr},
                                           CaptureCase{"ima_adpcm_mono_22050", 1, 22050, "adpcm_ima_wav"},
                                           CaptureCase{"mp3_stereo_44100", 2, 44100, "libmp3lame"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sr::platform
