// The command-line tool run in-process on writer-made files: output, exit codes and errors.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QImage>

#include "app/cli.h"
#include "authoring/block_encoder.h"
#include "authoring/frame_encoder.h"
#include "authoring/writer.h"
#include "container/section.h"

namespace sr::cli {
namespace {

namespace fs = std::filesystem;
using authoring::NamedSection;
using authoring::SectionSpec;
using authoring::SoundSpec;

// Drives the command line's run() in-process on recordings that the authoring writer builds, and
// checks exit codes, both output streams and the files made. A test describes a section with
// section() or overlaySection(), has the writer turn it into file bytes, saves them in the
// fixture's directory and passes the path to runCli(). Input and expected result come from the
// same description, so sound can be compared byte for byte and pictures by the colours placed in
// them. Tests share no state: each has a directory that is made before it and removed after it.
struct CliRun {
    int code;
    std::string out;
    std::string err;
};

// Passes neither an input stream nor a password prompt, so a run made here has to manage without a
// password. The streams are fresh for each call, which lets a test compare the output of several
// runs.
CliRun runCli(std::vector<std::string> args) {
    std::ostringstream out, err;
    int code = run(args, {out, err, false});
    return {code, out.str(), err.str()};
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name together keep test processes running side by side,
        // and the tests within one process, out of each other's files.
        dir_ = fs::temp_directory_path() / ("screenreel-cli-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    // GoogleTest calls this after a failed ASSERT as well, so an aborted test leaves no directory
    // behind.
    void TearDown() override { fs::remove_all(dir_); }

    // The stream is closed on return, so the file is complete before its path reaches a run.
    std::string write(const std::string& name, const Bytes& bytes) {
        auto path = (dir_ / name).string();
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // A file that cannot be opened reads as empty, so a missing output shows as a failed
    // comparison and not as an exception.
    static Bytes readAll(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }
    fs::path dir_;
};

// A WAV-like byte pattern; the sound codings do not look inside it.
Bytes wavBytes(std::size_t n, unsigned seed) {
    Bytes b(n);
    std::uint32_t x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        // The first four bytes are RIFF and the rest lie between 0 and 63. They are taken from bit
        // 16 upwards because the low bits of such a generator repeat after a short cycle. The same
        // seed gives the same bytes.
        b[i] = static_cast<std::uint8_t>(i < 4 ? "RIFF"[i] : (x >> 16) & 0x3F);
    }
    return b;
}

// Describes a section whose key frames, clicks and caption are fixed, whatever size and frame
// count are asked for. A soundCodec of 0 leaves the sound out; another value is also the seed of
// the sound, so sections with different codecs carry different bytes.
SectionSpec section(std::int32_t w, std::int32_t h, std::int32_t frames, std::int32_t period, int soundCodec,
                    const std::string& title) {
    SectionSpec s;
    s.settings = authoring::defaultSettings(title);
    s.settings.blockCodec = 2;
    s.frameWidth = w;
    s.frameHeight = h;
    s.frameCount = frames;
    s.framePeriod = period;
    s.cursorFlag = 1;
    s.frameRecords = Bytes(64, 0);  // never decoded by info or sound
    s.keyFrameIndexText = authoring::keyFrameText({{0, 160}, {10, 5000}});
    s.clickListText = authoring::clickText({{3, 100, 120, 1}, {7, 5, 6, 3}});
    s.caption.text = "演示 caption";
    s.caption.x = 10;
    s.caption.y = 20;
    s.caption.bold = 1;
    if (soundCodec) s.sound = SoundSpec{wavBytes(25000, static_cast<unsigned>(soundCodec)), soundCodec};
    return s;
}

TEST_F(CliTest, InfoJsonDescribesASingleRecording) {
    auto path = write("single.player", authoring::writeSingle(authoring::fakeProgramImage(), section(640, 480, 50, 100, 1, "单节")));
    CliRun r = runCli({"info", path, "--json"});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    // Each fragment may stand anywhere in the output, so the order of the fields is not checked.
    // The duration is derived: 50 frames of 100 ms make 5000. Stored indices come back one higher:
    // the key frame at 10 is printed as frame 11, the click at 3 as frame 4.
    for (const char* expected :
         {"\"kind\": \"single\"", "\"access_mode\": 0", "\"frame_width\": 640", "\"frame_height\": 480",
          "\"frame_count\": 50", "\"frame_period_ms\": 100", "\"duration_ms\": 5000", "\"cursor\": true",
          "\"block_codec\": 2", "\"sound_codec\": 1", "\"has_sound\": true",
          // Frames counted from 1, as the control window counts them.
          "{\"frame\": 1, \"offset\": 160}", "{\"frame\": 11, \"offset\": 5000}",
          "{\"frame\": 4, \"x\": 100, \"y\": 120, \"kind\": 1}", "{\"frame\": 8, \"x\": 5, \"y\": 6, \"kind\": 3}", "\"text\": \"演示 caption\"", "\"bold\": true", "\"italic\": false",
          "\"title\": \"单节\"", "\"font_name\": \"宋体\"", "\"start\": 4096", "\"data_offset\": 4096"}) {
        EXPECT_NE(r.out.find(expected), std::string::npos) << "missing " << expected << " in\n" << r.out;
    }
}

TEST_F(CliTest, InfoListsEverySectionOfAMultiSectionFile) {
    std::vector<NamedSection> sections{{"第一节", section(320, 200, 10, 100, 1, "a"), std::nullopt},
                                       {"second", section(800, 600, 20, 333, 2, "b"), 100},
                                       {"third", section(64, 48, 5, 40, 0, "c"), std::nullopt}};
    // The last argument is the password digest. It puts the file in access mode 2, and info must
    // still list the sections although no password is given.
    auto path = write("multi.player", authoring::writeMulti(authoring::fakeProgramImage(), sections, 0, 0x1234));
    CliRun r = runCli({"info", "--json", path});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    EXPECT_NE(r.out.find("\"kind\": \"multi\""), std::string::npos);
    EXPECT_NE(r.out.find("\"access_mode\": 2"), std::string::npos);
    EXPECT_NE(r.out.find("\"name\": \"第一节\""), std::string::npos);
    EXPECT_NE(r.out.find("\"data_offset\": 100"), std::string::npos);  // the moved section keeps its own D
    EXPECT_NE(r.out.find("\"frame_period_ms\": 333"), std::string::npos);
    // Comes from the third section, the one made with sound codec 0.
    EXPECT_NE(r.out.find("\"has_sound\": false"), std::string::npos);

    CliRun text = runCli({"info", path});
    ASSERT_EQ(text.code, kExitOk);
    EXPECT_NE(text.out.find("multi-section (3 sections)"), std::string::npos);
    EXPECT_NE(text.out.find("section 3: third"), std::string::npos);
    EXPECT_NE(text.out.find("access mode: 2 (play password)"), std::string::npos);
}

TEST_F(CliTest, SoundWritesTheWavOfEachCodec) {
    for (int codec : {1, 2, 3}) {
        SCOPED_TRACE(codec);
        SectionSpec s = section(100, 100, 5, 100, codec, "t");
        auto path = write("s" + std::to_string(codec) + ".player", authoring::writeSingle(authoring::fakeProgramImage(), s));
        auto out = (dir_ / ("out" + std::to_string(codec) + ".wav")).string();
        CliRun r = runCli({"sound", path, "-o", out});
        ASSERT_EQ(r.code, kExitOk) << r.err;
        // The expected bytes are those handed to the writer, so encoding and decoding together
        // must lose nothing, whichever codec is used.
        EXPECT_EQ(readAll(out), s.sound->wav);
    }
}

TEST_F(CliTest, SoundPicksTheSectionCountedFromOne) {
    // Codecs 1 and 3 also seed the sounds differently, so taking the wrong section would give
    // other bytes. Section 2 on the command line is sections[1] here.
    std::vector<NamedSection> sections{{"a", section(32, 32, 2, 100, 1, "a"), std::nullopt},
                                       {"b", section(32, 32, 2, 100, 3, "b"), 7}};
    auto path = write("m.player", authoring::writeMulti(authoring::fakeProgramImage(), sections));
    auto out = (dir_ / "b.wav").string();
    CliRun r = runCli({"sound", path, "--section", "2", "-o", out});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(readAll(out), sections[1].section.sound->wav);
}

struct FailureCase {
    const char* name;
    std::vector<std::string> args;  // "FILE" and "OUT" are replaced
    int code;
    const char* errorText;
};

TEST_F(CliTest, FailuresGiveTheirExitCodeAndAClearMessage) {
    auto good = write("good.player", authoring::writeSingle(authoring::fakeProgramImage(), section(32, 32, 2, 100, 0, "x")));
    auto withSound = write("sound.player", authoring::writeSingle(authoring::fakeProgramImage(), section(32, 32, 2, 100, 1, "x")));
    auto junk = write("junk.bin", Bytes(20, 0x41));
    // The junk case borrows its text from junk.c_str(), so that string must stay alive and
    // unchanged while the table is in use. The recording good has no sound and withSound has,
    // which lets one case fail for want of sound and another only when the output is opened.
    std::vector<FailureCase> cases{
        {"no command", {}, kExitUsage, "usage"},
        {"unknown command", {"play", good}, kExitUsage, "unknown command"},
        {"unknown option", {"info", good, "--colour"}, kExitUsage, "unknown option --colour"},
        {"info without file", {"info"}, kExitUsage, "expects one FILE"},
        {"sound without -o", {"sound", good}, kExitUsage, "-o OUT.wav"},
        {"missing file", {"info", (dir_ / "nope").string()}, kExitBadFile, "cannot open"},
        {"too short to be a player file", {"info", junk}, kExitBadFile, junk.c_str()},
        {"section out of range", {"sound", good, "--section", "2", "-o", "OUT"}, kExitUsage,
         "there is no section 2: the file has 1 section"},
        {"section not a number", {"info", good, "--section", "x"}, kExitUsage, "--section takes a section number from 1"},
        {"no sound", {"sound", good, "-o", "OUT"}, kExitBadFile, "has no sound"},
        {"unwritable output", {"sound", withSound, "-o", "/nonexistent-dir/x.wav"}, kExitBadFile, "cannot write"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The path is written into the table itself, so this table cannot be const.
        for (auto& a : c.args)
            if (a == "OUT") a = (dir_ / "out.wav").string();
        CliRun r = runCli(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.err.find(c.errorText), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    // The cases share this output path, so one look after the loop shows that none of them left a
    // file there.
    EXPECT_FALSE(fs::exists(dir_ / "out.wav"));
}

TEST_F(CliTest, AMalformedSectionIsReportedWithItsNumber) {
    SectionSpec s = section(32, 32, 2, 100, 0, "x");
    Bytes file = authoring::writeSingle(authoring::fakeProgramImage(), s);
    // L1 (just before the DisplaySettings) claims more bytes than the section holds.
    std::size_t l1 = file.size() - 228;
    // The lowest byte comes first: 0x28 + 0x23 * 256 = 40 + 8960 = 9000. The error must quote this
    // number, so the check below changes with these bytes.
    file[l1] = 0x28, file[l1 + 1] = 0x23, file[l1 + 2] = 0, file[l1 + 3] = 0;  // 9000
    auto path = write("bad.player", file);
    CliRun r = runCli({"info", path});
    EXPECT_EQ(r.code, kExitBadFile);
    EXPECT_NE(r.err.find("section 1"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("9000"), std::string::npos) << r.err;
}

// A black 240 x 120 recording of three frames, one second each, with a cursor (a green 4 x 4
// square) moving right, a blue caption and a click of kind 3 on frame index 1 at (120, 60).
SectionSpec overlaySection(std::uint32_t clickLookup) {
    authoring::FrameEncoderOptions options;
    options.format.width = 240;
    options.format.height = 120;
    authoring::FrameEncoder encoder(options);
    // Starts fully transparent, so only the opaque green square is drawn over the black frames.
    Bitmap cursor(32, 32, 0x00000000u);
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 4; ++x) cursor.row(y)[x] = 0xFF00FF00u;
    const Bitmap black(240, 120, 0xFF000000u);
    // The cursor's picture is given with the first frame alone; the next two calls only move it,
    // 10 pixels to the right each time. The frames test expects the square at x = 20, 30 and 40,
    // so the picture has to carry over.
    encoder.addFrame(black, 20, 90, authoring::encodeCursorIcon(cursor));
    encoder.addFrame(black, 30, 90);
    encoder.addFrame(black, 40, 90);
    SectionSpec s;
    // Replaces all the settings at once, so the single changes below must come after it.
    s.settings = authoring::defaultSettings("overlays");
    s.settings.clickLookup = clickLookup;
    s.settings.clickMarks = 0;  // --clicks draws them whatever the section says
    s.settings.showTime = 0;
    authoring::fillSection(s, encoder.finish(), 1000);
    s.clickListText = authoring::clickText({{1, 120, 60, 3}});
    s.caption.text = "字幕";
    s.caption.x = 10;
    s.caption.y = 10;
    s.caption.fontSize = 12;
    s.caption.colour = 0x00FF0000;  // blue: red is the lowest byte
    return s;
}

// Counts exact matches from x0 and y0 up to but not including x1 and y1, clipped to the image.
// Pixels blended at the edge of a letter or circle do not match, so callers ask for more than some
// number, or for none, and not for an exact total.
std::int64_t countColour(const QImage& image, QRgb colour, int x0, int y0, int x1, int y1) {
    std::int64_t n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, image.height()); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, image.width()); ++x) n += image.pixel(x, y) == colour;
    return n;
}

TEST_F(CliTest, FramesShowTheCaptionAlwaysAndClickMarksAndTimeOnRequest) {
    constexpr QRgb red = 0xFFFF0000u, blue = 0xFF0000FFu, green = 0xFF00FF00u;
    auto path = write("overlays.player", authoring::writeSingle(authoring::fakeProgramImage(), overlaySection(1)));
    // Holds path by reference: once path is reassigned further down, the same lambda reads the new
    // recording. Each call needs a name of its own, since the name is the directory its pictures
    // go to.
    auto frames = [&](const std::string& name, std::vector<std::string> options) {
        std::vector<std::string> args{"frames", path, "-o", (dir_ / name).string()};
        args.insert(args.end(), options.begin(), options.end());
        CliRun r = runCli(args);
        EXPECT_EQ(r.code, kExitOk) << r.err;
        std::vector<QImage> images;
        for (int n = 1; n <= 3; ++n) images.emplace_back(QString::fromStdString((dir_ / name / ("frame-000" + std::to_string(n) + ".png")).string()));
        return images;
    };

    const auto plain = frames("plain", {});
    const auto bare = frames("bare", {"--bare"});
    const auto all = frames("all", {"--clicks", "--time"});
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        ASSERT_EQ(plain[i].size(), QSize(240, 120));
        // The caption is part of the picture, with or without the cursor; nothing red without options.
        EXPECT_GT(countColour(plain[i], blue, 10, 10, 44, 32), 20);
        // Equal counts for the whole picture and for the caption's box mean that no blue lies
        // outside the box.
        EXPECT_EQ(countColour(plain[i], blue, 0, 0, 240, 120), countColour(plain[i], blue, 10, 10, 44, 32));
        EXPECT_GT(countColour(bare[i], blue, 10, 10, 44, 32), 20);
        EXPECT_EQ(countColour(plain[i], red, 0, 0, 240, 120), 0);
        // Checks the top left pixel of the cursor's square, at x = 20, 30 and 40 for the three
        // frames.
        EXPECT_EQ(plain[i].pixel(20 + 10 * i, 90), green);
        EXPECT_EQ(countColour(bare[i], green, 0, 0, 240, 120), 0);
        // The time at the top right, 100 pixels from the edge.
        EXPECT_GT(countColour(all[i], red, 140, 0, 240, 20), 10);
        EXPECT_EQ(countColour(all[i], red, 0, 0, 140, 20), 0);
        // Click marks (two red circles for kind 3) on the clicked frame only.
        EXPECT_EQ(countColour(all[i], red, 95, 35, 146, 86) > 0, i == 1);
        // The clicked point itself stays black, as the marks are outlines and not filled discs.
        EXPECT_EQ(all[i].pixel(120, 60), 0xFF000000u);
    }
    // The time counts the shown frame from 1: 0:1/0:3, 0:2/0:3.
    EXPECT_NE(all[0].copy(140, 0, 100, 20), all[1].copy(140, 0, 100, 20));

    // A section that does not look clicks up gets no marks.
    path = write("nolookup.player", authoring::writeSingle(authoring::fakeProgramImage(), overlaySection(0)));
    const auto noLookup = frames("nolookup", {"--clicks"});
    // Looks at the clicked frame, the one that did get marks from the recording with the lookup
    // on.
    EXPECT_EQ(countColour(noLookup[1], red, 0, 0, 240, 120), 0);
}

TEST_F(CliTest, HelpAndVersionGoToStdout) {
    CliRun help = runCli({"--help"});
    EXPECT_EQ(help.code, kExitOk);
    EXPECT_NE(help.out.find("screenreel info FILE"), std::string::npos);
    CliRun version = runCli({"--version"});
    EXPECT_EQ(version.code, kExitOk);
    // With a start position of 0, rfind can match only at the very beginning, so this tests for a
    // prefix.
    EXPECT_EQ(version.out.rfind("screenreel ", 0), 0u);
    CliRun sub = runCli({"sound", "--help"});
    EXPECT_EQ(sub.code, kExitOk);
    EXPECT_NE(sub.out.find("-o OUT.wav"), std::string::npos);
}

TEST_F(CliTest, UsageErrorsAreExitCodeTwoWithTheirReason) {
    auto good = write("good.player", authoring::writeSingle(authoring::fakeProgramImage(), section(32, 32, 20, 100, 1, "x")));
    const std::string out = (dir_ / "out").string();
    struct Case {
        std::vector<std::string> args;
        const char* errorText;
    };
    // The limits follow from the recording above, which has 20 frames in one section: frame 21 is
    // the first past the end and section 2 the first that is not there. The -1 after --section
    // must be read as its value and refused as a number, not reported as an unknown option.
    const Case cases[] = {
        {{"info", good, "--section", "abc"}, "screenreel info: --section takes a section number from 1"},
        {{"info", good, "--section", "0"}, "screenreel info: --section takes a section number from 1"},
        {{"sound", good, "--section", "-1", "-o", out + ".wav"}, "--section takes a section number from 1"},
        {{"frames", good, "--section", "3", "-o", out}, "there is no section 3: the file has 1 section"},
        {{"export", good, "--section", "2", "-o", out + ".mp4"}, "there is no section 2"},
        {{"frames", good, "--from", "30", "-o", out}, "--from 30 is past the end: the last frame is 20"},
        {{"frames", good, "--from", "3", "--to", "21", "-o", out}, "--to 21 is past the end: the last frame is 20"},
        {{"export", good, "--from", "30", "-o", out + ".mp4"}, "--from 30 is past the end: the last frame is 20"},
        {{"frames", good, "--from", "0", "-o", out}, "--from takes a frame number from 1"},
        {{"export", good, "-o", out + ".avi"}, "give it the extension .mp4, .mkv or .mov"},
        {{"export", good, out + ".mp4", "-o", out + ".mkv"}, "expects one FILE"},
        {{"sound", good, "-o"}, "option -o needs a value"},
    };
    for (const Case& c : cases) {
        // These cases have no names, so the joined arguments identify the one that fails.
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        CliRun r = runCli(c.args);
        EXPECT_EQ(r.code, kExitUsage);
        EXPECT_NE(r.err.find(c.errorText), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out)) << "nothing is made on a usage error";
    }
}

TEST_F(CliTest, VersionAndHelpAfterEverySubcommand) {
    const std::string version = runCli({"--version"}).out;
    ASSERT_EQ(version.rfind("screenreel ", 0), 0u);
    for (const char* command : {"info", "sound", "frames", "export"}) {
        SCOPED_TRACE(command);
        CliRun r = runCli({command, "--version"});
        EXPECT_EQ(r.code, kExitOk);
        EXPECT_EQ(r.out, version);
        // The test never makes some.file, so success here means that help is answered without
        // opening the recording.
        r = runCli({command, "some.file", "--help"});
        EXPECT_EQ(r.code, kExitOk);
        EXPECT_EQ(r.out.rfind(std::string("usage: screenreel ") + command, 0), 0u) << r.out;
    }
}

// Texts from the file reach the terminal shown, never as the control sequences they hold.
TEST_F(CliTest, InfoShowsControlCharactersFromTheFile) {
    SectionSpec s = section(32, 32, 2, 100, 0, "title\x1b[2Jcleared");
    // A hex escape in a C++ literal runs on for as long as hex digits follow. The space after \x07
    // therefore matters: without it the c and a of caption would become part of the number.
    s.caption.text = "\x1b]0;owned\x07 caption\x7f";
    std::vector<NamedSection> sections{{"name\x1b[31mred", s, std::nullopt}};
    auto path = write("hostile.player", authoring::writeMulti(authoring::fakeProgramImage(), sections));
    CliRun text = runCli({"info", path});
    ASSERT_EQ(text.code, kExitOk) << text.err;
    // The raw bytes must be gone altogether; the checks below then ask for the visible form, a
    // backslash, x and two upper-case hex digits.
    for (char control : {'\x1b', '\x07', '\x7f'}) EXPECT_EQ(text.out.find(control), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("section 1: name\\x1B[31mred"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("caption: \"\\x1B]0;owned\\x07 caption\\x7F\""), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("title: \"title\\x1B[2Jcleared\""), std::string::npos) << text.out;

    CliRun json = runCli({"info", path, "--json"});
    ASSERT_EQ(json.code, kExitOk) << json.err;
    for (char control : {'\x1b', '\x07', '\x7f'}) EXPECT_EQ(json.out.find(control), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"text\": \"\\u001b]0;owned\\u0007 caption\\u007f\""), std::string::npos) << json.out;
}

}  // namespace
}  // namespace sr::cli
