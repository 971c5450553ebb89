// Small made files that claim a great deal (huge frames, a great many frames, lists of nothing but
// line breaks) given to `thumbnail` and `sheet`, the commands a file manager or a user runs on a
// file nobody has looked at. Each runs as its own process under an address-space and CPU limit, so
// that work the claims could buy fails the test instead of running on; each must end with exit 0
// or 1 and say why, never with "out of memory" or a signal.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <QImage>

#include "app/cli.h"
#include "authoring/frame_encoder.h"
#include "authoring/writer.h"
#include "cli_process.h"
#include "cli_test_directory.h"
#include "export_support.h"

namespace sr::cli {
namespace {

namespace fs = std::filesystem;

// Generous beside what the commands need (about 256 MB and a second of CPU), far below what the
// files once cost (gigabytes, minutes to hours). Address-space limits and the sanitizers' shadow
// memory do not go together: there only the CPU limit holds, with room for their slowness.
#if defined(__SANITIZE_ADDRESS__)
constexpr ProcessLimits kLimits{0, 60};
#else
constexpr ProcessLimits kLimits{rlim_t{1} << 30, 15};
#endif

// `count` records of width x height frames that draw nothing after frame 0, in a section whose
// header claims `claimedCount` frames (0: as many as there are records). Frame 0's block is empty
// (it fails to decode, leaving the frame black: the few bytes of the files that claim frames too
// large for a test to draw), or with `drawnFrame0` a block of one colour.
authoring::SectionSpec emptyFrames(std::int32_t width, std::int32_t height, std::int32_t count,
                                   std::int32_t claimedCount = 0, bool drawnFrame0 = false) {
    authoring::FrameFormat format;
    format.width = width;
    format.height = height;
    format.cursor = false;
    authoring::FrameRecordWriter writer(format);
    for (std::int32_t n = 0; n < count; ++n) {
        writer.beginRecord(n);
        if (n == 0 && drawnFrame0)
            writer.addBlock({0, 0, width, height}, Bitmap(width, height, argb(0x33, 0x66, 0x99)));
        else if (n == 0)
            writer.addStoredBlock({0, 0, width, height}, ByteSpan{});
        writer.endRecord();
    }
    authoring::SectionSpec section;
    section.settings = authoring::defaultSettings("Hostile");
    section.settings.blockCodec = static_cast<std::int32_t>(BlockCodec::Zlib);
    section.frameWidth = width;
    section.frameHeight = height;
    section.frameCount = claimedCount ? claimedCount : count;
    section.frameRecords = writer.takeRecords();
    return section;
}

class HostileFilesTest : public CliDirectoryTest {
protected:
    std::string write(const std::string& name, const authoring::SectionSpec& section) const {
        return sr::testing::writeFile(path(name), authoring::writeSingle(authoring::fakeProgramImage(), section));
    }
    ProcessOutcome run(const std::vector<std::string>& args) const {
        ProcessOptions options;
        options.limits = kLimits;
        options.errFile = path("stderr.txt");
        return runProcess(SR_CLI_BINARY, args, options);
    }
};

// Ended by itself with `code`, the reason on stderr, and not by running out of memory.
void expectEnd(const ProcessOutcome& r, int code, const std::string& reason) {
    ASSERT_TRUE(r.exited) << r.describe();
    EXPECT_EQ(r.code, code) << r.describe();
    EXPECT_NE(r.err.find(reason), std::string::npos) << r.describe();
    EXPECT_EQ(r.err.find("out of memory"), std::string::npos) << r.describe();
}

TEST_F(HostileFilesTest, ThumbnailRefusesFramesLargerThanItDecodes) {
    struct Case {
        std::string name;
        std::int32_t width, height, frames;
    };
    for (const Case& c : {Case{"one empty frame of 16384 x 16384", 16384, 16384, 1},
                          Case{"2000 empty frames of 16384 x 16384", 16384, 16384, 2000},
                          Case{"one pixel more than 4096 x 4096", 4097, 4096, 1}}) {
        SCOPED_TRACE(c.name);
        const std::string in = write("huge.exe", emptyFrames(c.width, c.height, c.frames));
        const ProcessOutcome r = run({"thumbnail", in, path("t.png")});
        expectEnd(r, kExitBadFile, "larger than a thumbnail is made of (16777216 pixels at most)");
        EXPECT_FALSE(fs::exists(path("t.png")));
    }
}

TEST_F(HostileFilesTest, ThumbnailOfAMillionEmptyFramesStopsLookingAndShowsFrameOne) {
    // Frames of the largest size a thumbnail decodes, none with anything drawn: the search for a
    // frame that is not empty gives up within its budget and shows frame 0, black.
    const std::string in = write("million.exe", emptyFrames(4096, 4096, 1'000'000));
    const ProcessOutcome r = run({"thumbnail", in, path("t.png")});
    expectEnd(r, kExitOk, "as far as a thumbnail looks: frame 1 is shown");
    const QImage thumb(QString::fromStdString(path("t.png")));
    ASSERT_EQ(thumb.size(), QSize(256, 256));
    EXPECT_EQ(thumb.pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(thumb.pixel(255, 255), 0xFF000000u);
}

TEST_F(HostileFilesTest, ThumbnailReadsNeitherTheKeyFrameListNorTheClickList) {
    // 100 MB of line breaks in each list of an ordinary small recording: a thumbnail uses neither.
    sr::testing::PictureSection s;
    s.frames = 3;
    authoring::SectionSpec section = sr::testing::sectionSpec(s);
    section.keyFrameIndexText.assign(100'000'000, '\n');
    section.clickListText.assign(100'000'000, '\n');
    const std::string in = write("lists.exe", section);
    const ProcessOutcome r = run({"thumbnail", in, path("t.png")});
    ASSERT_TRUE(r.exited) << r.describe();
    ASSERT_EQ(r.code, kExitOk) << r.describe();
    EXPECT_EQ(r.err, "");
    const QImage thumb = QImage(QString::fromStdString(path("t.png"))).convertToFormat(QImage::Format_RGB32);
    const Bitmap frame0 = sr::testing::sectionPictures(s)[0];
    ASSERT_EQ(thumb.size(), QSize(frame0.width, frame0.height));
    for (int y = 0; y < thumb.height(); ++y)
        for (int x = 0; x < thumb.width(); ++x) ASSERT_EQ(thumb.pixel(x, y), frame0.at(x, y)) << x << ", " << y;
}

TEST_F(HostileFilesTest, SheetOfAFileClaimingTwoBillionFramesEndsAtItsLastRecord) {
    // Three records, a header claiming 2^31 - 1 frames and one key frame (fewer than two rows): the
    // evenly spaced frames lie far past the records, so the sheet ends with the reading error.
    const std::string in = write("claims.exe", emptyFrames(64, 48, 3, 2147483647));
    const ProcessOutcome r = run({"sheet", in, path("sheet.png")});
    expectEnd(r, kExitBadFile, "section 1: frame 4 (record at offset ");
    EXPECT_NE(r.err.find("record cut short"), std::string::npos) << r.describe();
    EXPECT_FALSE(fs::exists(path("sheet.png")));
}

TEST_F(HostileFilesTest, SheetCellsOfExtremeShapeAreLetterboxed) {
    // Frames 16 pixels wide and 16384 tall: twelve cells of 305 x 610 at most (twice as tall as
    // wide), in three rows, not three rows of 305 x 312320.
    const std::string in = write("tall.exe", emptyFrames(16, 16384, 12, 0, true));
    const ProcessOutcome r = run({"sheet", in, path("sheet.png")});
    ASSERT_TRUE(r.exited) << r.describe();
    ASSERT_EQ(r.code, kExitOk) << r.describe();
    const QImage sheet(QString::fromStdString(path("sheet.png")));
    EXPECT_EQ(sheet.width(), 1280);
    EXPECT_GT(sheet.height(), 3 * 610);
    EXPECT_LT(sheet.height(), 3 * 610 + 200);  // with the title, the labels and the gaps
}

TEST_F(HostileFilesTest, SheetHeightIsCapped) {
    // 120 key frames, one column 400 pixels wide, portrait frames: 120 cells of 376 x 501 would make
    // a sheet over 60000 pixels tall; the cells shrink to keep it within 16384.
    sr::testing::PictureSection s;
    s.width = 300;
    s.height = 400;
    s.frames = 120;
    authoring::SectionSpec section = sr::testing::sectionSpec(s);
    const authoring::EncodedFrames frames = [&] {
        authoring::FrameEncoderOptions options;
        options.format.width = s.width;
        options.format.height = s.height;
        options.format.cursor = false;
        options.keyFrameInterval = 1;
        authoring::FrameEncoder encoder(options);
        for (const Bitmap& p : sr::testing::sectionPictures(s)) encoder.addFrame(p);
        return encoder.finish();
    }();
    ASSERT_EQ(frames.keyFrames.size(), 120u);
    authoring::fillSection(section, frames, 100);
    const std::string in = write("portrait.exe", section);
    const ProcessOutcome r = run({"sheet", in, path("sheet.png"), "--columns", "1", "--width", "400"});
    ASSERT_TRUE(r.exited) << r.describe();
    ASSERT_EQ(r.code, kExitOk) << r.describe();
    const QImage sheet(QString::fromStdString(path("sheet.png")));
    EXPECT_EQ(sheet.width(), 400);
    EXPECT_LE(sheet.height(), 16384);
    EXPECT_GT(sheet.height(), 16384 - 200);  // cells as large as the cap allows
}

TEST_F(HostileFilesTest, ABlockThatFailsEveryFewBytesGetsAFewLinesNotALineEach) {
    // Frame 2 holds 5000 blocks of nothing, each failing to decode: each command names the first
    // ten, counts the rest in one line, and ends with its summary.
    constexpr std::int32_t kBroken = 5000;
    authoring::FrameFormat format;
    format.width = 64;
    format.height = 48;
    format.cursor = false;
    authoring::FrameRecordWriter writer(format);
    writer.beginRecord(0);
    writer.addBlock({0, 0, 64, 48}, Bitmap(64, 48, argb(0x33, 0x66, 0x99)));
    writer.endRecord();
    writer.beginRecord(1);
    for (std::int32_t n = 0; n < kBroken; ++n) writer.addStoredBlock({0, 0, 8, 8}, ByteSpan{});
    writer.endRecord();
    authoring::SectionSpec section;
    section.settings = authoring::defaultSettings("Damaged");
    section.settings.blockCodec = static_cast<std::int32_t>(BlockCodec::Zlib);
    section.frameWidth = 64;
    section.frameHeight = 48;
    section.frameCount = 2;
    section.frameRecords = writer.takeRecords();
    const std::string in = write("damaged.exe", section);

    struct Case {
        std::vector<std::string> args;
        std::string summary;
    };
    const Case cases[] = {
        {{"export", in, "-o", path("out.mp4")}, "5000 parts of the recording could not be decoded"},
        {{"frames", in, "-o", path("pictures")}, "5000 blocks could not be decoded"},
        {{"sheet", in, path("sheet.png")}, "5000 blocks could not be decoded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const ProcessOutcome r = run(c.args);
        ASSERT_TRUE(r.exited) << r.describe();
        EXPECT_EQ(r.code, kExitBadFile);
        std::vector<std::string> lines;
        std::istringstream split(r.err);
        for (std::string line; std::getline(split, line);) lines.push_back(line);
        ASSERT_EQ(lines.size(), 12u) << r.err.substr(0, 2000);
        for (std::size_t i = 0; i < 10; ++i)
            EXPECT_EQ(lines[i].rfind("screenreel: " + in + ": section 1, frame 2: ", 0), 0u) << lines[i];
        EXPECT_EQ(lines[10], "screenreel: " + in + ": ... and 4990 more problems");
        EXPECT_NE(lines[11].find(c.summary), std::string::npos) << lines[11];
    }
}

TEST_F(HostileFilesTest, EveryCommandRefusesWhatIsNotARegularFileAtOnce) {
    // Given by name as the input: a FIFO nobody writes to (opening it would wait for a writer for
    // ever), a folder, a device and a socket. Each command ends at once with the reason; a command
    // still waiting after a few seconds is ended by the alarm and fails the test.
    struct Case {
        std::string input;
        std::string kind;
    };
    ASSERT_EQ(::mkfifo(path("fifo.exe").c_str(), 0600), 0);
    fs::create_directories(path("folder.exe"));
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path("socket.exe").size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path("socket.exe").c_str());
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const Case cases[] = {{path("fifo.exe"), "a FIFO (named pipe)"},
                          {path("folder.exe"), "a directory"},
                          {"/dev/null", "a character device"},
                          {path("socket.exe"), "a socket"}};
    ProcessOptions options;
    options.limits = kLimits;
    options.limits.wallSeconds = 20;
    options.errFile = path("stderr.txt");
    for (const Case& c : cases) {
        const std::vector<std::vector<std::string>> commands{{"info", c.input},
                                                             {"info", "--json", c.input},
                                                             {"export", c.input, "-o", path("out.mp4")},
                                                             {"thumbnail", c.input, path("t.png")},
                                                             {"frames", c.input, "-o", path("pictures")},
                                                             {"sound", c.input, "-o", path("out.wav")},
                                                             {"sheet", c.input, path("sheet.png")}};
        for (const auto& args : commands) {
            // `export` of a folder converts the player files in it, into the folder -o names.
            if (args[0] == "export" && c.kind == "a directory") continue;
            SCOPED_TRACE(args[0] + " of " + c.kind);
            const ProcessOutcome r = runProcess(SR_CLI_BINARY, args, options);
            expectEnd(r, kExitBadFile, "cannot read " + c.input + ": it is " + c.kind + ", not a regular file");
        }
    }
    ::close(listening);
    for (const char* made : {"out.mp4", "t.png", "pictures", "out.wav", "sheet.png"})
        EXPECT_FALSE(fs::exists(path(made))) << made;
}

TEST_F(HostileFilesTest, TheThumbnailersCommandTakesAnyFileName) {
    // The command as the package's thumbnailer entry gives it to a file manager, on a file whose
    // name begins with a dash: it is a file, not an option.
    std::ifstream entry(std::string(SR_TEST_DATA_DIR) + "/../../packaging/screenreel.thumbnailer");
    ASSERT_TRUE(entry) << "the thumbnailer entry is missing";
    std::string line, exec;
    while (std::getline(entry, line))
        if (line.rfind("Exec=", 0) == 0) exec = line.substr(5);
    std::vector<std::string> words;
    std::istringstream split(exec);
    for (std::string w; split >> w;) words.push_back(w == "%i" ? "-lesson.exe" : w == "%o" ? "-thumb.png" : w == "%s" ? "128" : w);
    ASSERT_GE(words.size(), 2u);
    ASSERT_EQ(words[0], "screenreel");
    words.erase(words.begin());

    sr::testing::PictureSection s;
    sr::testing::writeFile(path("-lesson.exe"), sr::testing::singleFile(s));
    ProcessOptions options;
    options.limits = kLimits;
    options.workingDirectory = dir_.string();
    options.errFile = path("stderr.txt");
    const ProcessOutcome r = runProcess(SR_CLI_BINARY, words, options);
    ASSERT_TRUE(r.exited) << r.describe();
    EXPECT_EQ(r.code, kExitOk) << exec << ": " << r.describe();
    EXPECT_EQ(QImage(QString::fromStdString(path("-thumb.png"))).size(), QSize(s.width, s.height));
}

}  // namespace
}  // namespace sr::cli
