// `screenreel text` on writer-made recordings whose text is drawn with Qt's text rendering: the
// lines are found with the frames they were shown in, in each output form.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include <QFont>
#include <QImage>
#include <QPainter>

#include "app/cli.h"
#include "authoring/frame_encoder.h"
#include "authoring/writer.h"
#include "cli_batch_fixture.h"
#include "cli_run.h"
#include "export_support.h"
#include "qt/font_mapping.h"

namespace sr::cli {
namespace {

// One line of text to draw, with its place and its time on screen. recordingOf draws from these
// values and the tests work out the expected output from the same ones, so the two cannot drift
// apart. Frames count from 0 here but from 1 in the tool's output and options, hence the + 1 in
// the checks.
struct ShownLine {
    std::string text;
    const char* family;
    int pixelSize;
    // The left end of the base line, as QPainter::drawText takes it, not the top left corner: the
    // letters stand above y.
    int x, y;
    int from, to;  // frames (from 0) it is on screen, both included
};

// Copies pixel by pixel and forces the alpha byte to 0xFF, so every pixel handed to the encoder is
// opaque.
Bitmap toBitmap(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
    Bitmap b(rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) b.row(y)[x] = rgb.pixel(x, y) | 0xFF000000u;
    return b;
}

// A recording of `frames` frames 100 ms apart on a white screen of 360 x 120, the lines drawn on
// it while they are shown.
Bytes recordingOf(const std::vector<ShownLine>& lines, int frames) {
    // Qt needs a QGuiApplication before it can draw text. This is EXPECT, not ASSERT, because
    // ASSERT can only be used in a function that returns void; a failure is recorded and the
    // drawing still goes on.
    EXPECT_TRUE(qt::ensureGuiApplication());
    authoring::FrameEncoderOptions options;
    options.format.width = 360;
    options.format.height = 120;
    options.format.codec = BlockCodec::Zlib;
    options.format.cursor = false;
    // Key frames are 20 apart, so the lines of kLesson first appear between key frames (at 3 and
    // 12), and the second one (12 to 21) is on screen across key frame 20.
    options.keyFrameInterval = 20;
    authoring::FrameEncoder encoder(options);
    // Each frame is painted anew on white, so a line is gone from the frame after its `to` without
    // being erased.
    for (int n = 0; n < frames; ++n) {
        QImage image(360, 120, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setPen(Qt::black);
        for (const auto& l : lines) {
            if (n < l.from || n > l.to) continue;
            QFont font(l.family);
            font.setPixelSize(l.pixelSize);
            p.setFont(font);
            p.drawText(l.x, l.y, QString::fromStdString(l.text));
        }
        // Painting has to be finished before the image's pixels are read.
        p.end();
        encoder.addFrame(toBitmap(image), 0, 0, ByteSpan{});
    }
    authoring::SectionSpec section;
    section.settings = authoring::defaultSettings("Lesson");
    authoring::fillSection(section, encoder.finish(), 100);
    return authoring::writeSingle(authoring::fakeProgramImage(), section);
}

// Adds nothing to its base; the name gives these tests a suite of their own.
class CliTextTest : public CliBatchTest {};

// Listed by first frame, the order in which the tool is expected to print them, since the test
// compares by index. The times overlap, so frames 12 to 21 hold both lines, and the first line
// lasts to the final frame of the 30.
const std::vector<ShownLine> kLesson = {
    {"Open the Settings window", "DejaVu Sans", 18, 10, 30, 3, 29},
    {"打开设置窗口", "WenQuanYi Zen Hei", 22, 10, 80, 12, 21},
};

// Runs without --lang, so the default has to read both the English and the Chinese line.
TEST_F(CliTextTest, FindsEachLineWithTheFramesItWasShownIn) {
    const std::string file = sr::testing::writeFile(path("lesson.exe"), recordingOf(kLesson, 30));
    const auto run = runCli({"text", file, "--json"});
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<nlohmann::json> lines;
    std::istringstream in(run.out);
    // The output is one JSON object per line, not an array, so each line is parsed by itself; a
    // malformed one throws and fails the test.
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    // Must stop the test on a mismatch, as the loop below indexes `lines` up to the size of
    // kLesson.
    ASSERT_EQ(lines.size(), kLesson.size()) << run.out;
    for (std::size_t i = 0; i < kLesson.size(); ++i) {
        const ShownLine& shown = kLesson[i];
        const nlohmann::json& l = lines[i];
        SCOPED_TRACE(shown.text);
        EXPECT_EQ(l["text"], shown.text);
        EXPECT_EQ(l["section"], 1);
        EXPECT_EQ(l["first_frame"], shown.from + 1);
        EXPECT_EQ(l["last_frame"], shown.to + 1);
        EXPECT_EQ(l["start_ms"], shown.from * 100);
        // The end is that of the last frame, not its start: the second line, frames 12 to 21,
        // gives frames 13 to 22 and 1200 to 2200 ms.
        EXPECT_EQ(l["end_ms"], (shown.to + 1) * 100);
        // The box starts where the text was drawn and holds its letters (above the base line).
        EXPECT_NEAR(l["rect"]["x"].get<int>(), shown.x, 3);
        // For the first line (y 30, 18 pixels) the box must start at row 21 or higher and reach at
        // least row 28.
        EXPECT_LE(l["rect"]["y"].get<int>(), shown.y - shown.pixelSize / 2);
        EXPECT_GE(l["rect"]["y"].get<int>() + l["rect"]["height"].get<int>(), shown.y - 2);
        EXPECT_GE(l["confidence"].get<int>(), 60);
    }
}

TEST_F(CliTextTest, HumanAndWebVttForms) {
    const std::vector<ShownLine> lines = {{"Save the file first", "DejaVu Sans", 18, 10, 30, 5, 14}};
    const std::string file = sr::testing::writeFile(path("save.exe"), recordingOf(lines, 20));
    const auto human = runCli({"text", file, "--lang", "eng"});
    ASSERT_EQ(human.code, 0) << human.err;
    // Only the two ends of the line are compared, because the exact position and confidence depend
    // on the recognition. The text is drawn at x = 10, so the position is expected to begin with a
    // 1.
    EXPECT_TRUE(human.out.starts_with("section 1, frames 6-15 (0:00.5-0:01.5), at 1")) << human.out;
    EXPECT_TRUE(human.out.ends_with("%: Save the file first\n")) << human.out;
    const auto vtt = runCli({"text", file, "--vtt", "--lang", "eng"});
    ASSERT_EQ(vtt.code, 0) << vtt.err;
    EXPECT_EQ(vtt.out, "WEBVTT\n\n00:00:00.500 --> 00:00:01.500\nSave the file first\n");
}

TEST_F(CliTextTest, RefusesWhatItCannotDo) {
    const std::string file = sr::testing::writeFile(path("empty.exe"), recordingOf({}, 2));
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* error;
    };
    // The recording itself is valid, so the usage cases fail on their arguments alone: a path in
    // place of a language, an empty name after the plus, a section the file lacks. A language that
    // is not installed exits with kExitBadFile instead, and its underscore becomes a hyphen in the
    // package name.
    const std::vector<Case> cases = {
        {{"text", file, "--json", "--vtt"}, kExitUsage, "--json and --vtt cannot be used together"},
        {{"text", file, "--lang", "../eng"}, kExitUsage, "--lang takes"},
        {{"text", file, "--lang", "eng+"}, kExitUsage, "--lang takes"},
        {{"text", file, "--section", "2"}, kExitUsage, "section"},
        {{"text"}, kExitUsage, "expects one FILE"},
        {{"text", file, "--lang", "eng+zzz_old"}, kExitBadFile, "install the Debian package tesseract-ocr-zzz-old"},
        {{"text", path("missing.exe")}, kExitBadFile, "missing.exe"},
    };
    for (const auto& c : cases) {
        const auto run = runCli(c.args);
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST_F(CliTextTest, ExportWritesTheTextBesideTheVideoAtItsTimesInIt) {
    const std::vector<ShownLine> lines = {{"Save the file first", "DejaVu Sans", 18, 10, 30, 5, 14}};
    const std::string file = sr::testing::writeFile(path("save.exe"), recordingOf(lines, 20));
    struct Case {
        std::vector<std::string> range;
        const char* cue;
    };
    // The video of frames 8-20 (from 1) starts with frame 8: the line, shown from frame 6, is in
    // it from its start.
    const Case cases[] = {
        {{}, "00:00:00.500 --> 00:00:01.500"},
        {{"--section", "1", "--from", "8", "--to", "20"}, "00:00:00.000 --> 00:00:00.800"},
    };
    // Both cases write the same save.mp4 and save.vtt, so the second passes only if the text of
    // the first is replaced. Its cue ends at 0.8 s because the video starts at 700 ms and the line
    // ends at 1500 ms.
    for (const auto& c : cases) {
        std::vector<std::string> args{"export", file, "-o", path("save.mp4"), "--text"};
        args.insert(args.end(), c.range.begin(), c.range.end());
        const auto run = runCli(args);
        ASSERT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(readText(path("save.vtt")), "WEBVTT\n\n" + std::string(c.cue) + "\nSave the file first\n");
    }
}

TEST_F(CliTextTest, AnArchiveExportWritesEachVideosText) {
    const std::vector<ShownLine> lines = {{"Save the file first", "DejaVu Sans", 18, 10, 30, 5, 14}};
    std::filesystem::create_directories(path("in/sub"));
    sr::testing::writeFile(path("in/sub/save.exe"), recordingOf(lines, 20));
    // Run twice unchanged, so the second run finds the output of the first in place.
    const std::vector<std::string> command{"export", path("in"), "-o", path("out"), "--sheet", "--text", "--jobs", "1"};
    auto r = screenreel(command);
    ASSERT_EQ(r.code, kExitOk) << r.describe();
    EXPECT_EQ(keys(tree(path("out"))), (std::vector<std::string>{"sub/save.mp4", "sub/save.png", "sub/save.vtt"}));
    const std::string vtt = "WEBVTT\n\n00:00:00.500 --> 00:00:01.500\nSave the file first\n";
    EXPECT_EQ(readText(path("out/sub/save.vtt")), vtt);
    // A lost text is made again, with its video.
    std::filesystem::remove(path("out/sub/save.vtt"));
    r = screenreel(command);
    ASSERT_EQ(r.code, kExitOk) << r.describe();
    EXPECT_NE(r.err.find("1 of 1 converted"), std::string::npos) << r.err;
    EXPECT_EQ(readText(path("out/sub/save.vtt")), vtt);
}

TEST_F(CliTextTest, TheDemoShowsTextToFind) {
    ProcessOptions options;
    options.errFile = path("demo-stderr.txt");
    const auto made = runProcess(SR_DEMO_BINARY, {path("demo.exe"), "--seconds", "2"}, options);
    ASSERT_EQ(made.code, 0) << made.describe();
    const auto run = runCli({"text", path("demo.exe"), "--json"});
    ASSERT_EQ(run.code, 0) << run.err;
    for (const char* shown : {"\"text\": \"Save the changes to the lesson?\"", "\"text\": \"屏幕录像把课程原样保存下来"})
        EXPECT_NE(run.out.find(shown), std::string::npos) << shown << "\n" << run.out;
}

}  // namespace
}  // namespace sr::cli
