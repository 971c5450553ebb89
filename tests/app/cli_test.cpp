// The command-line tool run in-process on writer-made files: output, exit codes and errors.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/cli.h"
#include "authoring/writer.h"
#include "container/section.h"

namespace sr::cli {
namespace {

namespace fs = std::filesystem;
using authoring::NamedSection;
using authoring::SectionSpec;
using authoring::SoundSpec;

struct Run {
    int code;
    std::string out;
    std::string err;
};

Run runCli(std::vector<std::string> args) {
    std::ostringstream out, err;
    int code = run(args, {out, err, false});
    return {code, out.str(), err.str()};
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("screenreel-cli-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const Bytes& bytes) {
        auto path = (dir_ / name).string();
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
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
        b[i] = static_cast<std::uint8_t>(i < 4 ? "RIFF"[i] : (x >> 16) & 0x3F);
    }
    return b;
}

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
    Run r = runCli({"info", path, "--json"});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    for (const char* expected :
         {"\"kind\": \"single\"", "\"access_mode\": 0", "\"frame_width\": 640", "\"frame_height\": 480",
          "\"frame_count\": 50", "\"frame_period_ms\": 100", "\"duration_ms\": 5000", "\"cursor\": true",
          "\"block_codec\": 2", "\"sound_codec\": 1", "\"has_sound\": true", "[0, 160]", "[10, 5000]",
          "[3, 100, 120, 1]", "[7, 5, 6, 3]", "\"text\": \"演示 caption\"", "\"bold\": true", "\"italic\": false",
          "\"title\": \"单节\"", "\"font_name\": \"宋体\"", "\"start\": 4096", "\"data_offset\": 4096"}) {
        EXPECT_NE(r.out.find(expected), std::string::npos) << "missing " << expected << " in\n" << r.out;
    }
}

TEST_F(CliTest, InfoListsEverySectionOfAMultiSectionFile) {
    std::vector<NamedSection> sections{{"第一节", section(320, 200, 10, 100, 1, "a"), std::nullopt},
                                       {"second", section(800, 600, 20, 333, 2, "b"), 100},
                                       {"third", section(64, 48, 5, 40, 0, "c"), std::nullopt}};
    auto path = write("multi.player", authoring::writeMulti(authoring::fakeProgramImage(), sections, 0, 0x1234));
    Run r = runCli({"info", "--json", path});
    ASSERT_EQ(r.code, kExitOk) << r.err;
    EXPECT_NE(r.out.find("\"kind\": \"multi\""), std::string::npos);
    EXPECT_NE(r.out.find("\"access_mode\": 2"), std::string::npos);
    EXPECT_NE(r.out.find("\"name\": \"第一节\""), std::string::npos);
    EXPECT_NE(r.out.find("\"data_offset\": 100"), std::string::npos);  // the moved section keeps its own D
    EXPECT_NE(r.out.find("\"frame_period_ms\": 333"), std::string::npos);
    EXPECT_NE(r.out.find("\"has_sound\": false"), std::string::npos);

    Run text = runCli({"info", path});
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
        Run r = runCli({"sound", path, "-o", out});
        ASSERT_EQ(r.code, kExitOk) << r.err;
        EXPECT_EQ(readAll(out), s.sound->wav);
    }
}

TEST_F(CliTest, SoundPicksTheSectionCountedFromOne) {
    std::vector<NamedSection> sections{{"a", section(32, 32, 2, 100, 1, "a"), std::nullopt},
                                       {"b", section(32, 32, 2, 100, 3, "b"), 7}};
    auto path = write("m.player", authoring::writeMulti(authoring::fakeProgramImage(), sections));
    auto out = (dir_ / "b.wav").string();
    Run r = runCli({"sound", path, "--section", "2", "-o", out});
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
    auto junk = write("junk.bin", Bytes(20, 0x41));
    std::vector<FailureCase> cases{
        {"no command", {}, kExitUsage, "usage"},
        {"unknown command", {"play", good}, kExitUsage, "unknown command"},
        {"unknown option", {"info", good, "--colour"}, kExitUsage, "unknown option --colour"},
        {"info without file", {"info"}, kExitUsage, "expects one FILE"},
        {"sound without -o", {"sound", good}, kExitUsage, "-o OUT.wav"},
        {"missing file", {"info", (dir_ / "nope").string()}, kExitBadFile, "cannot open"},
        {"too short to be a player file", {"info", junk}, kExitBadFile, junk.c_str()},
        {"section out of range", {"sound", good, "--section", "2", "-o", "OUT"}, kExitBadFile, "no section 2"},
        {"section not a number", {"info", good, "--section", "x"}, kExitBadFile, "no section x"},
        {"no sound", {"sound", good, "-o", "OUT"}, kExitBadFile, "has no sound"},
        {"unwritable output", {"sound", good, "-o", "/nonexistent-dir/x.wav"}, kExitBadFile, "cannot write"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& a : c.args)
            if (a == "OUT") a = (dir_ / "out.wav").string();
        Run r = runCli(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.err.find(c.errorText), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_FALSE(fs::exists(dir_ / "out.wav"));
}

TEST_F(CliTest, AMalformedSectionIsReportedWithItsNumber) {
    SectionSpec s = section(32, 32, 2, 100, 0, "x");
    Bytes file = authoring::writeSingle(authoring::fakeProgramImage(), s);
    // L1 (just before the DisplaySettings) claims more bytes than the section holds.
    std::size_t l1 = file.size() - 228;
    file[l1] = 0x28, file[l1 + 1] = 0x23, file[l1 + 2] = 0, file[l1 + 3] = 0;  // 9000
    auto path = write("bad.player", file);
    Run r = runCli({"info", path});
    EXPECT_EQ(r.code, kExitBadFile);
    EXPECT_NE(r.err.find("section 1"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("9000"), std::string::npos) << r.err;
}

TEST_F(CliTest, HelpAndVersionGoToStdout) {
    Run help = runCli({"--help"});
    EXPECT_EQ(help.code, kExitOk);
    EXPECT_NE(help.out.find("screenreel info FILE"), std::string::npos);
    Run version = runCli({"--version"});
    EXPECT_EQ(version.code, kExitOk);
    EXPECT_EQ(version.out.rfind("screenreel ", 0), 0u);
    Run sub = runCli({"sound", "--help"});
    EXPECT_EQ(sub.code, kExitOk);
    EXPECT_NE(sub.out.find("-o OUT.wav"), std::string::npos);
}

}  // namespace
}  // namespace sr::cli
