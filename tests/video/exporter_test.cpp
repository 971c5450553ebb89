// Writer-made recordings exported to MP4 and read back with ffprobe and ffmpeg: streams, frame
// times, chapters, pictures as the player shows them, and the sound's alignment.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "authoring/writer.h"
#include "container/byte_source.h"
#include "container/container.h"
#include "container/sound.h"
#include "export_support.h"
#include "qt/qt_painter.h"
#include "video/exporter.h"
#include "video/sound_track.h"

namespace sr::video {
namespace {

namespace fs = std::filesystem;
using sr::testing::PictureSection;

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("screenreel-export-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::unique_ptr<engine::OverlayPainter> painter_ = qt::makeQtPainter();

    // Exports `file` with `request` (every section when it names none) and answers the video's path.
    std::string exportFile(const Bytes& file, ExportRequest request = {}, std::vector<std::string>* warnings = nullptr) {
        MemorySource source{Bytes(file)};
        auto container = readContainer(source);
        EXPECT_TRUE(container) << container.error().message;
        if (!container) return {};
        if (request.sections.empty())
            for (std::int32_t i = 0; i < container->sectionCount; ++i) request.sections.push_back(i);
        const std::string out = (dir_ / "out.mp4").string();
        ExportHooks hooks;
        hooks.warning = [&](const std::string& w) {
            if (warnings) warnings->push_back(w);
        };
        auto summary = exportVideo(source, *container, BlockAccess::open(), request, *painter_, out, hooks);
        EXPECT_TRUE(summary) << summary.error().message;
        last_ = summary ? *summary : ExportSummary{};
        return out;
    }

    fs::path dir_;
    ExportSummary last_;
};

// Mean difference per channel that H.264 at the default quality leaves on these small, sharp-edged
// pictures (mostly chroma at the edges of coloured shapes); neighbouring frames differ by 3x more.
constexpr double kTolerance = 6.0;

double number(const std::map<std::string, std::string>& info, const std::string& key) {
    auto it = info.find(key);
    return it == info.end() ? -1 : std::atof(it->second.c_str());
}

std::string text(const std::map<std::string, std::string>& info, const std::string& key) {
    auto it = info.find(key);
    return it == info.end() ? "(missing)" : it->second;
}

TEST_F(ExportTest, OddSizedSectionWithSoundBecomesPaddedH264AndAac) {
    PictureSection s;
    s.width = 61;
    s.height = 45;
    s.frames = 30;
    s.period = 100;
    s.wav = sr::testing::burstWav(3000, 1000, 22050);
    const std::string out = exportFile(sr::testing::singleFile(s));

    const auto info = sr::testing::probe(out);
    EXPECT_EQ(text(info, "format.nb_streams"), "2");
    EXPECT_EQ(text(info, "streams.stream.0.codec_name"), "h264");
    EXPECT_EQ(text(info, "streams.stream.0.pix_fmt"), "yuv420p");
    EXPECT_EQ(number(info, "streams.stream.0.width"), 62);
    EXPECT_EQ(number(info, "streams.stream.0.height"), 46);
    EXPECT_EQ(number(info, "streams.stream.0.nb_frames"), 30);
    EXPECT_NEAR(number(info, "streams.stream.0.duration"), 3.0, 0.1);
    EXPECT_EQ(text(info, "streams.stream.1.codec_name"), "aac");
    EXPECT_NEAR(number(info, "streams.stream.1.duration"), 3.0, 0.1);
    EXPECT_EQ(number(info, "streams.stream.1.sample_rate"), 22050);
    EXPECT_EQ(text(info, "streams.stream.0.r_frame_rate"), "10/1");
    EXPECT_EQ(text(info, "chapters.chapter.0.id"), "(missing)");  // one section: no chapters
    EXPECT_EQ(last_.frames, 30);
    EXPECT_TRUE(last_.hasSound);
    EXPECT_EQ(last_.problems, 0);

    // The pictures come back as the player shows them, within what H.264 leaves; the padding
    // column and row on the right and bottom are black.
    const auto expected = sr::testing::sectionPictures(s);
    const auto pictures = sr::testing::decodePictures(out);
    ASSERT_EQ(pictures.size(), 30u);
    for (std::size_t n : {0u, 1u, 7u, 19u, 20u, 29u}) {
        SCOPED_TRACE(n);
        EXPECT_LT(sr::testing::meanDifference(sr::testing::crop(pictures[n], 0, 0, 61, 45), expected[n]), kTolerance);
        // 4:2:0 chroma is shared with the picture's last column and row, and H.264 rings at the
        // edge: the padding is dark, far darker than the picture beside it.
        const double rightPad = sr::testing::meanLuma(sr::testing::crop(pictures[n], 61, 0, 1, 45));
        const double bottomPad = sr::testing::meanLuma(sr::testing::crop(pictures[n], 0, 45, 61, 1));
        EXPECT_LT(rightPad, 25.0);
        EXPECT_LT(bottomPad, 25.0);
        EXPECT_GT(sr::testing::meanLuma(sr::testing::crop(expected[n], 60, 0, 1, 45)), rightPad + 40);
        EXPECT_GT(sr::testing::meanLuma(sr::testing::crop(expected[n], 0, 44, 61, 1)), bottomPad + 40);
    }
    // Each picture matches its own frame better than its neighbours': none is shifted in time.
    for (std::size_t n = 1; n + 1 < 30; n += 9) {
        const double own = sr::testing::meanDifference(sr::testing::crop(pictures[n], 0, 0, 61, 45), expected[n]);
        EXPECT_LT(own, sr::testing::meanDifference(sr::testing::crop(pictures[n], 0, 0, 61, 45), expected[n - 1]));
        EXPECT_LT(own, sr::testing::meanDifference(sr::testing::crop(pictures[n], 0, 0, 61, 45), expected[n + 1]));
    }
}

TEST_F(ExportTest, FrameTimesAreExactMultiplesOfThePeriod) {
    for (std::int32_t period : {40, 333, 1000}) {
        SCOPED_TRACE(period);
        PictureSection s;
        s.frames = 12;
        s.period = period;
        const std::string out = exportFile(sr::testing::singleFile(s));
        const auto times = sr::testing::pictureTimesMs(out);
        ASSERT_EQ(times.size(), 12u);
        for (std::size_t n = 0; n < times.size(); ++n) EXPECT_NEAR(times[n], static_cast<double>(n) * period, 0.5) << n;
        const auto info = sr::testing::probe(out);
        EXPECT_NEAR(number(info, "format.duration"), 12.0 * period / 1000.0, period / 1000.0);
    }
}

TEST_F(ExportTest, FromAndToExportAPartAndItsSound) {
    // The burst is at 1.0 s of the sound; exporting from frame 6 (0.5 s at 100 ms a frame) moves
    // it to 0.5 s of the video.
    PictureSection s;
    s.frames = 30;
    s.period = 100;
    s.wav = sr::testing::burstWav(3000, 1000, 16000);
    ExportRequest request;
    request.from = 6;
    request.to = 25;
    const std::string out = exportFile(sr::testing::singleFile(s), request);
    const auto info = sr::testing::probe(out);
    EXPECT_EQ(number(info, "streams.stream.0.nb_frames"), 20);
    EXPECT_NEAR(number(info, "format.duration"), 2.0, 0.1);

    const auto sound = sr::testing::decodeSound(out, 16000);
    ASSERT_GT(sound.size(), 16000u);
    std::size_t onset = 0;
    while (onset < sound.size() && std::abs(sound[onset]) < 8000) ++onset;
    EXPECT_NEAR(static_cast<double>(onset) / 16.0, 500.0, 5.0);  // milliseconds

    const auto expected = sr::testing::sectionPictures(s);
    const auto pictures = sr::testing::decodePictures(out);
    ASSERT_EQ(pictures.size(), 20u);
    EXPECT_LT(sr::testing::meanDifference(pictures[0], expected[5]), kTolerance);
    EXPECT_LT(sr::testing::meanDifference(pictures[19], expected[24]), kTolerance);
}

TEST_F(ExportTest, SectionsFollowEachOtherAsChaptersCentredOnTheLargestCanvas) {
    PictureSection first;
    first.width = 80;
    first.height = 60;
    first.frames = 10;
    first.period = 100;
    first.seed = 1;
    first.wav = sr::testing::burstWav(1000, 200, 22050);
    PictureSection second;
    second.width = 40;
    second.height = 30;
    second.frames = 8;
    second.period = 50;
    second.seed = 2;  // no sound: silence in its place
    const std::string out = exportFile(sr::testing::multiFile({{"第一节 Intro", first}, {"Second part", second}}));

    const auto info = sr::testing::probe(out);
    EXPECT_EQ(number(info, "streams.stream.0.width"), 80);
    EXPECT_EQ(number(info, "streams.stream.0.height"), 60);
    EXPECT_EQ(number(info, "streams.stream.0.nb_frames"), 18);
    EXPECT_NEAR(number(info, "format.duration"), 1.4, 0.06);
    EXPECT_EQ(text(info, "chapters.chapter.0.tags.title"), "第一节 Intro");
    EXPECT_EQ(text(info, "chapters.chapter.1.tags.title"), "Second part");
    EXPECT_NEAR(number(info, "chapters.chapter.0.start_time"), 0.0, 0.001);
    EXPECT_NEAR(number(info, "chapters.chapter.1.start_time"), 1.0, 0.001);
    EXPECT_NEAR(number(info, "chapters.chapter.1.end_time"), 1.4, 0.001);

    const auto times = sr::testing::pictureTimesMs(out);
    ASSERT_EQ(times.size(), 18u);
    EXPECT_NEAR(times[9], 900, 0.5);
    EXPECT_NEAR(times[10], 1000, 0.5);
    EXPECT_NEAR(times[17], 1350, 0.5);

    const auto pictures = sr::testing::decodePictures(out);
    ASSERT_EQ(pictures.size(), 18u);
    const auto secondPictures = sr::testing::sectionPictures(second);
    EXPECT_LT(sr::testing::meanDifference(sr::testing::crop(pictures[12], 20, 15, 40, 30), secondPictures[2]), kTolerance);
    EXPECT_LT(sr::testing::meanDifference(sr::testing::crop(pictures[12], 0, 0, 80, 14), Bitmap(80, 14)), 4.0);
    EXPECT_LT(sr::testing::meanDifference(sr::testing::crop(pictures[12], 0, 46, 80, 14), Bitmap(80, 14)), 4.0);

    // The first section's burst at 0.2 s; nothing loud in the second section.
    const auto sound = sr::testing::decodeSound(out, 16000);
    std::size_t onset = 0;
    while (onset < sound.size() && std::abs(sound[onset]) < 8000) ++onset;
    EXPECT_NEAR(static_cast<double>(onset) / 16.0, 200.0, 5.0);
    ASSERT_GT(sound.size(), 16000u * 14 / 10 - 400);
    for (std::size_t i = 16000 + 400; i < sound.size(); ++i) ASSERT_LT(std::abs(sound[i]), 500) << i;
}

TEST_F(ExportTest, ChapterTitlesCarryNoControlCharacters) {
    // Section names with a terminal's escape sequences, a bell, a tab and DEL: in every container the
    // chapter titles keep the text and lose the controls, so listing the chapters (ffprobe prints
    // them as they are) cannot act on a terminal.
    PictureSection s;
    s.frames = 3;
    const Bytes file =
        sr::testing::multiFile({{"\x1b[31mRed\x1b[0m alert\x07", s}, {"tab\there\x7f\x1b]0;owned\x07", s}});
    MemorySource source{Bytes(file)};
    auto container = readContainer(source);
    ASSERT_TRUE(container) << container.error().message;
    ExportRequest request;
    request.sections = {0, 1};
    for (const char* name : {"out.mp4", "out.mkv", "out.mov"}) {
        SCOPED_TRACE(name);
        const std::string out = (dir_ / name).string();
        auto summary = exportVideo(source, *container, BlockAccess::open(), request, *painter_, out);
        ASSERT_TRUE(summary) << summary.error().message;
        EXPECT_EQ(sr::testing::chapterTitles(out), (std::vector<std::string>{"[31mRed[0m alert", "tabhere]0;owned"}));
    }
}

TEST_F(ExportTest, ASoundShorterThanTheVideoIsFollowedBySilenceToTheEnd) {
    PictureSection s;
    s.frames = 25;
    s.period = 100;
    s.wav = sr::testing::burstWav(600, 200, 16000);
    const std::string out = exportFile(sr::testing::singleFile(s));
    const auto info = sr::testing::probe(out);
    EXPECT_NEAR(number(info, "streams.stream.1.duration"), 2.5, 0.1);
    const auto sound = sr::testing::decodeSound(out, 16000);
    ASSERT_GT(sound.size(), 16000u * 24 / 10);
    std::size_t onset = 0;
    while (onset < sound.size() && std::abs(sound[onset]) < 8000) ++onset;
    EXPECT_NEAR(static_cast<double>(onset) / 16.0, 200.0, 5.0);
    for (std::size_t i = 16 * 600 + 400; i < sound.size(); ++i) ASSERT_LT(std::abs(sound[i]), 500) << i;
}

// Each sound coding is unpacked into memory and decoded from there: the export writes no file
// of its own besides the video, so it needs no temporary directory, and the sound is in place.
TEST_F(ExportTest, EachSoundCodingIsDecodedFromMemoryWithoutATemporaryDirectory) {
    const char* kept = std::getenv("TMPDIR");
    const std::optional<std::string> tmpdir = kept ? std::optional<std::string>(kept) : std::nullopt;
    ::setenv("TMPDIR", (dir_ / "absent").c_str(), 1);  // nothing can be made there
    const struct {
        const char* name;
        std::int32_t codec;
    } codings[] = {{"stored", 1}, {"zlib chunks", 2}, {"Huffman", 3}};
    for (const auto& c : codings) {
        SCOPED_TRACE(c.name);
        PictureSection s;
        s.frames = 12;
        s.period = 100;
        authoring::SectionSpec recording = sr::testing::sectionSpec(s);
        recording.sound = authoring::SoundSpec{sr::testing::burstWav(1200, 300, 16000), c.codec};
        std::vector<std::string> warnings;
        const std::string out =
            exportFile(authoring::writeSingle(authoring::fakeProgramImage(), recording), {}, &warnings);
        EXPECT_TRUE(warnings.empty()) << warnings.front();
        EXPECT_TRUE(last_.hasSound);
        const auto sound = sr::testing::decodeSound(out, 16000);
        std::size_t onset = 0;
        while (onset < sound.size() && std::abs(sound[onset]) < 8000) ++onset;
        EXPECT_NEAR(static_cast<double>(onset) / 16.0, 300.0, 5.0);
    }
    if (tmpdir) {
        ::setenv("TMPDIR", tmpdir->c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

// The file fails while the sound is made ahead on its thread and the pictures on theirs (a file
// size limit the output meets after its first writes): the export answers the error instead of
// waiting for threads that wait for it, and leaves no file.
TEST_F(ExportTest, AFileThatFailsHalfwayStopsTheSoundAndThePictures) {
    PictureSection s;
    s.width = 320;
    s.height = 240;
    s.frames = 300;
    s.period = 100;
    s.wav = sr::testing::burstWav(2000, 1000, 8000);  // 32 kB unpacked: within the limit
    MemorySource source{sr::testing::singleFile(s)};
    auto container = readContainer(source);
    ASSERT_TRUE(container);
    const std::string out = (dir_ / "x.mp4").string();
    ExportRequest request;
    request.sections = {0};
    std::int64_t framesDone = 0;
    ExportHooks hooks;
    hooks.progress = [&](const ExportProgress& p) { framesDone = p.framesDone; };

    struct FileSizeLimit {
        rlimit before{};
        void (*handler)(int) = nullptr;
        explicit FileSizeLimit(rlim_t bytes) {
            getrlimit(RLIMIT_FSIZE, &before);
            handler = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
            rlimit limit = before;
            limit.rlim_cur = bytes;
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        ~FileSizeLimit() {
            setrlimit(RLIMIT_FSIZE, &before);
            std::signal(SIGXFSZ, handler);
        }
    };
    Result<ExportSummary> summary = makeError("not run");
    {
        FileSizeLimit limit(48 * 1024);
        summary = exportVideo(source, *container, BlockAccess::open(), request, *painter_, out, hooks);
    }
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error().message.rfind("cannot write " + out + ": ", 0), 0u) << summary.error().message;
    EXPECT_GT(framesDone, 0);  // halfway, not at the start
    EXPECT_LT(framesDone, 300);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(ExportTest, UndecodableSoundIsReportedAndTheVideoStillWritten) {
    PictureSection s;
    s.frames = 5;
    Bytes notWav(3000, 0x41);
    s.wav = notWav;
    std::vector<std::string> warnings;
    const std::string out = exportFile(sr::testing::singleFile(s), {}, &warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("section 1: sound:"), std::string::npos) << warnings[0];
    EXPECT_EQ(last_.problems, 1);
    EXPECT_FALSE(last_.hasSound);
    const auto info = sr::testing::probe(out);
    EXPECT_EQ(text(info, "format.nb_streams"), "1");
    EXPECT_EQ(number(info, "streams.stream.0.nb_frames"), 5);
}

// A frame's sound is made in pieces: a period of seconds gives one frame many of them, and the
// sound stays where it belongs.
TEST_F(ExportTest, LongFramePeriodsKeepTheSoundInPlace) {
    PictureSection s;
    s.frames = 3;
    s.period = 3000;  // 48000 sample frames a frame at 16 kHz
    s.wav = sr::testing::burstWav(9000, 4000, 16000);
    const std::string out = exportFile(sr::testing::singleFile(s));
    EXPECT_TRUE(last_.hasSound);
    const std::vector<std::int16_t> sound = sr::testing::decodeSound(out, 16000);
    EXPECT_NEAR(static_cast<double>(sound.size()) / 16.0, 9000.0, 100.0);
    std::size_t onset = 0;
    while (onset < sound.size() && std::abs(sound[onset]) < 8000) ++onset;
    EXPECT_NEAR(static_cast<double>(onset) / 16.0, 4000.0, 5.0);
}

// A frame period of 2^31 - 1 ms once asked for a buffer of period x rate samples and ended the
// process; a period longer than an hour is refused before anything is written.
TEST_F(ExportTest, AFramePeriodLongerThanAnHourIsRefused) {
    for (std::int32_t period : {engine::kMaxFramePeriodMs + 1, std::numeric_limits<std::int32_t>::max()}) {
        SCOPED_TRACE(period);
        PictureSection s;
        s.frames = 2;
        s.period = period;
        s.wav = sr::testing::burstWav(500, 100, 22050);
        MemorySource source{sr::testing::singleFile(s)};
        auto container = readContainer(source);
        ASSERT_TRUE(container);
        ExportRequest request;
        request.sections = {0};
        const std::string out = (dir_ / "x.mp4").string();
        auto summary = exportVideo(source, *container, BlockAccess::open(), request, *painter_, out);
        ASSERT_FALSE(summary);
        EXPECT_EQ(summary.error().message, "section 1: a frame period of " + std::to_string(period) +
                                               " ms is longer than a recording can sensibly have (at most 3600000 ms, an hour)");
        EXPECT_FALSE(fs::exists(out));
    }
}

// A recording of a few megabytes whose sound claims more zlib chunks (each up to 125000 bytes)
// than the export holds in memory for a section's sound: the sound is not unpacked, the video is
// written without it, and the warning says why.
TEST_F(ExportTest, ASoundLargerThanTheExportHoldsInMemoryIsLeftOut) {
    const std::int64_t chunks = video::soundRoomBytes() / kMaxSoundChunkOut + 1;
    if (chunks > 64 * 1024 * 1024) GTEST_SKIP() << "so much memory that the file would be too large";

    // A stored sound of 4 x chunks zero bytes, turned into zlib chunks of length 0 by patching the
    // sound's coding and its first word (the stored length becomes the chunk count).
    PictureSection s;
    s.frames = 3;
    authoring::SectionSpec recording = sr::testing::sectionSpec(s);
    recording.sound = authoring::SoundSpec{Bytes(static_cast<std::size_t>(chunks) * 4, 0), 1};
    Bytes file = authoring::writeSingle(authoring::fakeProgramImage(), recording);
    {
        MemorySource source{Bytes(file)};
        auto container = readContainer(source);
        ASSERT_TRUE(container);
        const SectionRange range = container->sections[0].range;
        auto put = [&](std::int64_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) file[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(v >> (8 * i));
        };
        auto payload = readSection(source, range);
        ASSERT_TRUE(payload);
        put(payload->soundPos(), static_cast<std::uint32_t>(chunks));
        put(range.end - 224 + 84, 2);  // DisplaySettings.soundCodec
    }
    MemorySource patched{Bytes(file)};
    auto container = readContainer(patched);
    ASSERT_TRUE(container);
    auto payload = readSection(patched, container->sections[0].range);
    ASSERT_TRUE(payload);
    auto head = readSoundHead(patched, *payload);
    ASSERT_TRUE(head) << head.error().message;
    ASSERT_EQ(head->chunkCount, chunks);

    std::vector<std::string> warnings;
    const std::string out = exportFile(file, {}, &warnings);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("section 1: sound: a sound of ", 0), 0u) << warnings[0];
    EXPECT_NE(warnings[0].find(" the export holds in memory for a section's sound; exported without it"),
              std::string::npos)
        << warnings[0];
    EXPECT_FALSE(last_.hasSound);
    EXPECT_EQ(text(sr::testing::probe(out), "format.nb_streams"), "1");
}

TEST_F(ExportTest, AFrameStreamBrokenHalfwayStopsTheExportWithItsError) {
    PictureSection s;
    s.frames = 20;
    authoring::SectionSpec recording = sr::testing::sectionSpec(s);
    recording.frameRecords.resize(recording.frameRecords.size() * 2 / 3);
    MemorySource source{authoring::writeSingle(authoring::fakeProgramImage(), recording)};
    auto container = readContainer(source);
    ASSERT_TRUE(container);
    ExportRequest request;
    request.sections = {0};
    auto summary = exportVideo(source, *container, BlockAccess::open(), request, *painter_, (dir_ / "x.mp4").string());
    ASSERT_FALSE(summary);
    // Frame index 13, counted from 1 as every message counts frames.
    EXPECT_EQ(summary.error().message.rfind("section 1: frame 14 ", 0), 0u) << summary.error().message;
}

TEST_F(ExportTest, FramesOutsideTheSectionAreAnError) {
    PictureSection s;
    s.frames = 5;
    MemorySource source{sr::testing::singleFile(s)};
    auto container = readContainer(source);
    ASSERT_TRUE(container);
    ExportRequest request;
    request.sections = {0};
    request.from = 3;
    request.to = 9;
    auto summary = exportVideo(source, *container, BlockAccess::open(), request, *painter_, (dir_ / "x.mp4").string());
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error().message, "section 1 has 5 frames; asked for 3 to 9");
    request.sections = {1};
    request.to = 0;
    summary = exportVideo(source, *container, BlockAccess::open(), request, *painter_, (dir_ / "x.mp4").string());
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error().message, "there is no section 2");
}

}  // namespace
}  // namespace sr::video
