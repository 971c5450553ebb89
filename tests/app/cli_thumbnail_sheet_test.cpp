// `screenreel thumbnail` and `screenreel sheet` run in-process on writer-made recordings with known
// pictures: which frames they show, at what size, and what they refuse.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <QImage>

#include "app/cli.h"
#include "authoring/frame_encoder.h"
#include "authoring/writer.h"
#include "cli_run.h"
#include "export_support.h"

namespace sr::cli {
namespace {

namespace fs = std::filesystem;
using sr::testing::PictureSection;

// A recording these commands must not unlock fails the test if the terminal prompt is asked.
Outcome runCli(const std::vector<std::string>& args, const std::string& input = "") {
    return cli::runCli(args, input, [](const std::string&) -> std::optional<std::string> {
        ADD_FAILURE() << "asked for a password";
        return std::nullopt;
    });
}

// A section of the given pictures, key frames every `keyFrameInterval` frames (0: frame 0 alone).
authoring::SectionSpec sectionOf(const std::vector<Bitmap>& pictures, std::int32_t keyFrameInterval,
                                 const std::string& title = "Lesson") {
    authoring::FrameEncoderOptions options;
    options.format.width = pictures.front().width;
    options.format.height = pictures.front().height;
    options.format.codec = BlockCodec::Zlib;
    options.format.cursor = false;
    options.keyFrameInterval = keyFrameInterval;
    authoring::FrameEncoder encoder(options);
    for (const Bitmap& p : pictures) encoder.addFrame(p, 0, 0, ByteSpan{});
    authoring::SectionSpec section;
    section.settings = authoring::defaultSettings(title);
    authoring::fillSection(section, encoder.finish(), 100);
    return section;
}

Bitmap readPng(const std::string& path) {
    QImage image(QString::fromStdString(path));
    image = image.convertToFormat(QImage::Format_RGB32);
    Bitmap picture(image.width(), image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) picture.row(y)[x] = image.pixel(x, y) | 0xFF000000u;
    return picture;
}

bool near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// The longest horizontal run of pixels of (nearly) this colour in the picture.
std::int32_t longestRun(const Bitmap& picture, std::uint32_t colour) {
    std::int32_t best = 0;
    for (std::int32_t y = 0; y < picture.height; ++y) {
        std::int32_t run = 0;
        for (std::int32_t x = 0; x < picture.width; ++x) {
            run = near(picture.at(x, y), colour, 3) ? run + 1 : 0;
            best = std::max(best, run);
        }
    }
    return best;
}

// The colour of the bar at the bottom of frame n of sectionPictures (its 565-rounded value).
std::uint32_t barColour(const PictureSection& s, std::int32_t n) {
    const Bitmap p = sr::testing::sectionPictures(s)[static_cast<std::size_t>(n)];
    return p.at(0, p.height - 1);
}

class CliPicturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("screenreel-cli-pictures-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::string write(const std::string& name, const Bytes& bytes) const {
        return sr::testing::writeFile(path(name), bytes);
    }

    fs::path dir_;
};

TEST_F(CliPicturesTest, ThumbnailShowsTheFirstFrameThatIsNoLongerEmpty) {
    // Three black frames, then the pictures: the thumbnail is frame 3, not frame 0 or a later one.
    PictureSection s;
    s.width = 640;
    s.height = 400;
    s.frames = 6;
    std::vector<Bitmap> pictures = sr::testing::sectionPictures(s);
    for (int n = 0; n < 3; ++n) pictures[static_cast<std::size_t>(n)] = Bitmap(s.width, s.height, argb(0, 0, 0));
    const std::string in =
        write("lesson.exe", authoring::writeSingle(authoring::fakeProgramImage(), sectionOf(pictures, 0)));

    Outcome r = runCli({"thumbnail", in, path("thumb.png"), "--size", "128"});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    const Bitmap thumb = readPng(path("thumb.png"));
    EXPECT_EQ(thumb.width, 128);  // 640 x 400 fitted into 128 x 128
    EXPECT_EQ(thumb.height, 80);
    // Frame 3's bar across the bottom, in its colour; the background of the pictures elsewhere.
    EXPECT_TRUE(near(thumb.at(64, 79), barColour(s, 3), 3)) << std::hex << thumb.at(64, 79);
    EXPECT_GE(longestRun(thumb, barColour(s, 3)), 120);
    EXPECT_LT(longestRun(thumb, barColour(s, 4)), 10);
    EXPECT_TRUE(near(thumb.at(120, 40), pictures[3].at(600, 200), 3));
}

TEST_F(CliPicturesTest, ThumbnailKeepsTheAspectRatioAndIsNeverEnlarged) {
    struct Case {
        std::int32_t width, height;
        std::vector<std::string> size;
        std::int32_t thumbWidth, thumbHeight;
    };
    for (const Case& c : {Case{300, 600, {"--size", "100"}, 50, 100},
                          Case{1000, 300, {}, 256, 77},     // default 256
                          Case{64, 48, {}, 64, 48},         // smaller than 256: as it is
                          Case{64, 48, {"--size", "32"}, 32, 24}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        PictureSection s;
        s.width = c.width;
        s.height = c.height;
        s.frames = 2;
        const std::string in = write("r.exe", sr::testing::singleFile(s));
        std::vector<std::string> args{"thumbnail", in, path("t.png")};
        args.insert(args.end(), c.size.begin(), c.size.end());
        Outcome r = runCli(args);
        ASSERT_EQ(r.code, kExitOk) << r.err;
        const Bitmap thumb = readPng(path("t.png"));
        EXPECT_EQ(thumb.width, c.thumbWidth);
        EXPECT_EQ(thumb.height, c.thumbHeight);
        if (c.thumbWidth == c.width) {
            EXPECT_EQ(thumb, sr::testing::sectionPictures(s)[0]);  // frame 0, unscaled
        }
    }
}

TEST_F(CliPicturesTest, ThumbnailOfARecordingThatStaysEmptyIsFrameZero) {
    const std::vector<Bitmap> pictures(4, Bitmap(80, 40, argb(10, 20, 30)));
    const std::string in = write("empty.exe", authoring::writeSingle(authoring::fakeProgramImage(), sectionOf(pictures, 0)));
    Outcome r = runCli({"thumbnail", in, path("t.png")});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(readPng(path("t.png")), authoring::roundTo565(pictures[0]));
}

TEST_F(CliPicturesTest, ThumbnailOfScrambledAndMultiSectionFilesIsSectionOnesFirstPicture) {
    // Small pictures, so the thumbnail is the frame itself, pixel for pixel.
    PictureSection first, second;
    first.frames = second.frames = 3;
    second.seed = 7;
    struct Case {
        std::string name;
        Bytes file;
    };
    const std::vector<Case> cases{
        {"scrambled (access mode 1)", authoring::writeSingle(authoring::fakeProgramImage(), sr::testing::sectionSpec(first), 4321)},
        {"two sections", sr::testing::multiFile({{"one", first}, {"two", second}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = write("in.exe", c.file);
        Outcome r = runCli({"thumbnail", in, path("t.png")});
        ASSERT_EQ(r.code, kExitOk) << r.err;
        EXPECT_EQ(readPng(path("t.png")), sr::testing::sectionPictures(first)[0]);
    }
}

TEST_F(CliPicturesTest, ThumbnailRefusesWhatItMustNotShow) {
    PictureSection s;
    s.frames = 3;
    struct Case {
        std::string name;
        Bytes file;
        std::string message;
    };
    const std::vector<Case> cases{
        {"a program without a recording", authoring::fakeProgramImage(1 << 20), "is not a player file"},
        {"a recording with a play password",
         authoring::writeSingle(authoring::fakeProgramImage(), sr::testing::sectionSpec(s), 0,
                                authoring::digestOfPassword("s3cret")),
         "play password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = write("in.exe", c.file);
        Outcome r = runCli({"thumbnail", in, path("t.png")});
        EXPECT_EQ(r.code, kExitBadFile);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(path("t.png")));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);  // no leftover
    }
}

TEST_F(CliPicturesTest, ThumbnailUsage) {
    PictureSection s;
    const std::string in = write("r.exe", sr::testing::singleFile(s));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"thumbnail", in}, {"thumbnail", in, path("t.png"), "--size", "0"},
          {"thumbnail", in, path("t.png"), "--size", "big"}, {"thumbnail", in, path("t.png"), "--columns", "2"}}) {
        EXPECT_EQ(runCli(args).code, kExitUsage);
    }
    EXPECT_EQ(runCli({"thumbnail", in, in}).code, kExitBadFile);  // never over its own input
    EXPECT_EQ(fs::file_size(in), sr::testing::singleFile(s).size());
}

// Frames of one colour each, distinct by at least 8 in red or 64 in green (565-rounded).
std::uint32_t frameColour(std::int32_t n) {
    return argb(static_cast<std::uint8_t>((n % 32) * 8), static_cast<std::uint8_t>(40 + (n / 32) * 64), 100);
}
std::vector<Bitmap> colouredFrames(std::int32_t width, std::int32_t height, std::int32_t count) {
    std::vector<Bitmap> pictures;
    for (std::int32_t n = 0; n < count; ++n) pictures.push_back(Bitmap(width, height, frameColour(n)));
    return pictures;
}

// Each shown frame's colour fills a run at least `width` long somewhere in the sheet; no other
// frame's colour makes a run of more than a few pixels.
void expectCells(const Bitmap& sheet, std::int32_t frames, const std::vector<std::int32_t>& shown, std::int32_t width) {
    for (std::int32_t n = 0; n < frames; ++n) {
        const std::int32_t run = longestRun(sheet, authoring::roundTo565(Bitmap(1, 1, frameColour(n))).at(0, 0));
        if (std::find(shown.begin(), shown.end(), n) != shown.end())
            EXPECT_GE(run, width) << "frame " << n << " is missing";
        else
            EXPECT_LT(run, 8) << "frame " << n << " is shown";  // a stray pixel where colours blend
    }
}

TEST_F(CliPicturesTest, SheetShowsTheKeyFrames) {
    const std::string in = write("lesson.exe", authoring::writeSingle(authoring::fakeProgramImage(),
                                                                      sectionOf(colouredFrames(200, 120, 50), 5)));
    Outcome r = runCli({"sheet", in, path("sheet.png"), "--columns", "4", "--width", "700"});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    const Bitmap sheet = readPng(path("sheet.png"));
    EXPECT_EQ(sheet.width, 700);
    // Ten key frames (0, 5, ..., 45) in three rows of cells 160 pixels wide (96 high).
    EXPECT_GT(sheet.height, 3 * 96);
    EXPECT_LT(sheet.height, 3 * 96 + 200);
    expectCells(sheet, 50, {0, 5, 10, 15, 20, 25, 30, 35, 40, 45}, 160);
}

TEST_F(CliPicturesTest, SheetOfFewKeyFramesShowsEvenlySpacedFrames) {
    const std::string in = write("short.exe", authoring::writeSingle(authoring::fakeProgramImage(),
                                                                     sectionOf(colouredFrames(160, 100, 30), 0)));
    Outcome r = runCli({"sheet", in, path("sheet.png"), "--columns", "3", "--width", "600"});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    const Bitmap sheet = readPng(path("sheet.png"));
    EXPECT_EQ(sheet.width, 600);
    // Nine cells (three rows of three): frames i * 30 / 9. The cells are 184 wide; the 160-pixel
    // pictures are not enlarged.
    expectCells(sheet, 30, {0, 3, 6, 10, 13, 16, 20, 23, 26}, 160);
}

TEST_F(CliPicturesTest, SheetLabelsEveryCellAndTitlesTheSheet) {
    // A sheet of a recording whose pictures are one light colour: every dark pixel is text.
    const std::vector<Bitmap> pictures(8, Bitmap(100, 60, argb(0xF8, 0xF8, 0xF8)));
    const std::string in = write("plain.exe", authoring::writeSingle(authoring::fakeProgramImage(), sectionOf(pictures, 0)));
    Outcome r = runCli({"sheet", in, path("sheet.png"), "--columns", "2", "--width", "300"});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    const Bitmap sheet = readPng(path("sheet.png"));
    // Rows of dark pixels: the title's band first, then one label band under each row of cells.
    std::vector<std::pair<int, int>> bands;  // [first, last] row
    for (std::int32_t y = 0; y < sheet.height; ++y) {
        bool dark = false;
        for (std::int32_t x = 0; x < sheet.width && !dark; ++x) dark = (sheet.at(x, y) & 0xFF) < 0x80;
        if (!dark) continue;
        if (!bands.empty() && bands.back().second >= y - 2) bands.back().second = y;
        else bands.push_back({y, y});
    }
    // Eight frames, fewer than two rows of key frames: six evenly spaced cells in three rows.
    ASSERT_EQ(bands.size(), 4u) << "title and three label rows expected";
    EXPECT_LT(bands[0].second, 40);
    // Each label row has text in both columns.
    for (std::size_t b = 1; b < bands.size(); ++b) {
        for (int column : {0, 1}) {
            bool text = false;
            for (int y = bands[b].first; y <= bands[b].second && !text; ++y)
                for (int x = 12 + column * 144; x < 12 + column * 144 + 132 && !text; ++x)
                    text = (sheet.at(x, y) & 0xFF) < 0x80;
            EXPECT_TRUE(text) << "label row " << b << ", column " << column;
        }
    }
}

TEST_F(CliPicturesTest, SheetOfAProtectedRecordingNeedsItsPassword) {
    PictureSection s;
    s.frames = 4;
    const std::string in = write("locked.exe", authoring::writeSingle(authoring::fakeProgramImage(), sr::testing::sectionSpec(s),
                                                                      0, authoring::digestOfPassword("s3cret")));
    Outcome wrong = runCli({"sheet", in, path("sheet.png"), "--password-stdin"}, "guess\n");
    EXPECT_EQ(wrong.code, kExitBadFile);
    EXPECT_FALSE(fs::exists(path("sheet.png")));
    Outcome right = runCli({"sheet", in, path("sheet.png"), "--password-stdin"}, "s3cret\n");
    EXPECT_EQ(right.code, kExitOk) << right.err;
    EXPECT_EQ(readPng(path("sheet.png")).width, 1280);  // the default width
}

}  // namespace
}  // namespace sr::cli
