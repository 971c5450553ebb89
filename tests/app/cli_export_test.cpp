// `screenreel export` run in-process: what reaches OUT's name and when, exit codes and messages,
// protected recordings, and an interrupted export.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/cli.h"
#include "authoring/writer.h"
#include "cli_run.h"
#include "export_support.h"

namespace sr::cli {
namespace {

namespace fs = std::filesystem;
using sr::testing::PictureSection;


// Every test works in a directory of its own, so that leftovers can account for each file in it. A
// temporary file that an export forgets is then seen whatever its name.
class CliExportTest : public ::testing::Test {
protected:
    // The process id and the test's name together keep tests that run at the same time in separate
    // processes out of each other's directory.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("screenreel-cli-export-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    // This also runs after a failed ASSERT, which only leaves the test's body.
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // The names in the directory besides the given input files.
    std::vector<std::string> leftovers(const std::set<std::string>& inputs) const {
        // The directory is listed in no fixed order. The tests expect one name at most; a test
        // that expects more would have to sort them first.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_))
            if (!inputs.count(e.path().filename().string())) names.push_back(e.path().filename().string());
        return names;
    }

    fs::path dir_;
};

TEST_F(CliExportTest, WritesTheVideoUnderItsName) {
    PictureSection s;
    s.frames = 8;
    // The recording gets sound as well, so the export has two kinds of data to write, and the
    // pictures must still be stream 0.
    s.wav = sr::testing::burstWav(800, 100, 22050);
    const std::string in = sr::testing::writeFile(path("rec.exe"), sr::testing::singleFile(s));
    const Outcome r = runCli({"export", in, path("out.mp4")});
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(r.err, "");  // quiet when stderr is not a terminal
    const auto info = sr::testing::probe(path("out.mp4"));
    EXPECT_EQ(info.count("streams.stream.0.nb_frames") ? info.at("streams.stream.0.nb_frames") : "", "8");
    EXPECT_EQ(leftovers({"rec.exe"}), std::vector<std::string>{"out.mp4"});
}

TEST_F(CliExportTest, FailuresLeaveAnEarlierFileUnderOutsNameUntouched) {
    PictureSection s;
    s.frames = 4;
    const std::string in = sr::testing::writeFile(path("rec.exe"), sr::testing::singleFile(s));
    // These three bytes stand in for an earlier video. They are easy to compare, and any write to
    // the file would change them.
    const std::string out = sr::testing::writeFile(path("out.mp4"), Bytes{'o', 'l', 'd'});
    Bytes truncated = sr::testing::singleFile(s);
    // Half of the file is gone, including its end, so it can be opened but not read as a
    // recording.
    truncated.resize(truncated.size() / 2);
    const std::string broken = sr::testing::writeFile(path("broken.exe"), truncated);
    // A directory already holds this name, so a finished video could not be moved onto it.
    fs::create_directories(path("folder.mp4"));

    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    // The cases fail at different stages: some by the arguments alone, some once the recording is
    // read, and some at the output. A section or frame beyond the file counts as wrong usage
    // although the file must be opened to know it: the recording has one section of 4 frames, so
    // --to 9 is too far.
    const Case cases[] = {
        {{"export", path("missing.exe"), out}, kExitBadFile, "missing.exe"},
        {{"export", broken, out}, kExitBadFile, "broken.exe"},
        {{"export", in, out, "--section", "2"}, kExitUsage, "there is no section 2"},
        {{"export", in, out, "--from", "3", "--to", "9"}, kExitUsage, "--to 9 is past the end: the last frame is 4"},
        {{"export", in, path("no-such-dir/out.mp4")}, kExitBadFile, "cannot write"},
        {{"export", in, path("folder.mp4")}, kExitBadFile, "it is a directory"},
        {{"export", in}, kExitUsage, "expects FILE and -o OUT.mp4"},
        {{"export", in, out, "--crf", "52"}, kExitUsage, "--crf"},
        {{"export", in, out, "--preset", "warp"}, kExitUsage, "--preset"},
        {{"export", in, out, "--to", "2", "--from", "3"}, kExitUsage, "--to is before --from"},
    };
    for (const auto& c : cases) {
        // The shortest case has only two arguments, so the fourth is read only where there is one.
        SCOPED_TRACE(c.args[1] + " " + (c.args.size() > 3 ? c.args[3] : ""));
        const Outcome r = runCli(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The old file is read again after every case, so the trace names the case that changed
        // it.
        std::ifstream f(out, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "old");
        EXPECT_EQ(leftovers({"rec.exe", "broken.exe", "out.mp4", "folder.mp4"}), std::vector<std::string>{});
    }
}

// Frame numbers count within one section, so a range says nothing clear about a file of several
// until --section picks one.
TEST_F(CliExportTest, SeveralSectionsNeedOneNamedForFromAndTo) {
    PictureSection s;
    s.frames = 4;
    const std::string in = sr::testing::writeFile(path("multi.exe"), sr::testing::multiFile({{"A", s}, {"B", s}}));
    // Any range given, even one that starts at the first frame.
    const std::vector<std::string> ranges[] = {{"--from", "2"}, {"--from", "1"}, {"--to", "3"}};
    for (const auto& range : ranges) {
        std::vector<std::string> args{"export", in, path("out.mp4")};
        args.insert(args.end(), range.begin(), range.end());
        const Outcome refused = runCli(args);
        EXPECT_EQ(refused.code, kExitUsage) << range[0];
        // The whole text is compared, so nothing else may be printed with the refusal.
        EXPECT_EQ(refused.err, "screenreel export: --from and --to need --section N in a file of several sections\n");
    }
    Outcome r = runCli({"export", in, path("out.mp4"), "--section", "2", "--from", "2"});
    EXPECT_EQ(r.code, kExitOk) << r.err;
    const auto info = sr::testing::probe(path("out.mp4"));
    // Section 2 has 4 frames, and starting at frame 2 leaves frames 2, 3 and 4.
    EXPECT_EQ(info.count("streams.stream.0.nb_frames") ? info.at("streams.stream.0.nb_frames") : "", "3");
}

// The failing attempts come before the good one, so that the missing out.mp4 proves that a wrong
// password writes nothing.
TEST_F(CliExportTest, ProtectedRecordingTakesItsPasswordFromStandardInput) {
    PictureSection s;
    s.frames = 3;
    const Bytes file = authoring::writeSingle(authoring::fakeProgramImage(), sr::testing::sectionSpec(s), 0,
                                              authoring::digestOfPassword("s3cret"));
    const std::string in = sr::testing::writeFile(path("locked.exe"), file);
    Outcome r = runCli({"export", in, path("out.mp4"), "--password-stdin"}, "wrong\n");
    EXPECT_EQ(r.code, kExitBadFile);
    EXPECT_NE(r.err.find("wrong password"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("out.mp4")));
    r = runCli({"export", in, path("out.mp4")});  // no terminal to ask on
    EXPECT_EQ(r.code, kExitBadFile);
    // With no terminal there is nobody to ask, so the message must name the option that helps.
    EXPECT_NE(r.err.find("--password-stdin"), std::string::npos) << r.err;
    r = runCli({"export", in, path("out.mp4"), "--password-stdin"}, "s3cret\n");
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_TRUE(fs::exists(path("out.mp4")));
}

// The export runs in a child process because the signal is meant to end it, and the test itself
// has to live on to look at the directory.
TEST_F(CliExportTest, InterruptedExportLeavesNoFileBehind) {
    PictureSection s;
    // The size and the number of frames make the export long. A smaller recording might be
    // finished before the signal arrives.
    s.width = 320;
    s.height = 240;
    s.frames = 300;
    const std::string in = sr::testing::writeFile(path("rec.exe"), sr::testing::singleFile(s));
    const std::string out = path("out.mp4");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit. A return would carry on with the test in a second
    // process, whose TearDown would delete the directory the parent is watching.
    if (child == 0) {
        // The slowest preset keeps the export running long enough to be interrupted.
        const Outcome r = runCli({"export", in, out, "--preset", "veryslow", "--crf", "0"});
        ::_exit(r.code == kExitOk ? 0 : 1);
    }
    // The temporary file appears once its removal at exit is arranged; interrupt soon after.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool started = false;
    // rfind with position 0 asks whether the name begins with out.mp4.part, so whatever follows
    // that does not matter. The deadline keeps a child that never gets so far from blocking the
    // test for good.
    while (!started && std::chrono::steady_clock::now() < deadline) {
        for (const auto& e : fs::directory_iterator(dir_))
            started = started || e.path().filename().string().rfind("out.mp4.part", 0) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(started);
    // The pause lets the export get on with its work, so the signal meets it in the middle and not
    // at its first step.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(child, SIGINT);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child must die of the signal itself. An export that cleaned up and then exited with a
    // code would fail here, and so would one that was done too early.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the export ended before it was interrupted (status " << status << ")";
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_EQ(leftovers({"rec.exe"}), std::vector<std::string>{});
}

TEST_F(CliExportTest, ProgressOnATerminalAndTheTimeDisplayOnRequest) {
    PictureSection s;
    s.width = 200;
    s.height = 100;
    s.frames = 6;
    const std::string in = sr::testing::writeFile(path("rec.exe"), sr::testing::singleFile(s));
    std::ostringstream out, err;
    std::istringstream none;
    // Here run is called directly with the terminal flag set, since the progress line is not
    // printed otherwise. The empty stream serves as standard input.
    Io terminal{out, err, true, &none, {}};
    ASSERT_EQ(run({"export", in, path("timed.mp4"), "--time", "--crf", "10"}, terminal), kExitOk) << err.str();
    EXPECT_NE(err.str().find("export: 6/6 frames"), std::string::npos) << err.str();
    // Both exports use the same --crf, so the time display is the only intended difference between
    // the videos. The low value keeps the losses of the encoding small.
    ASSERT_EQ(runCli({"export", in, path("plain.mp4"), "--crf", "10"}).code, kExitOk);

    // The time display is drawn at the top right: there the two videos differ, at the bottom left not.
    const auto timed = sr::testing::decodePictures(path("timed.mp4"));
    const auto plain = sr::testing::decodePictures(path("plain.mp4"));
    // The counts are asserted because the first picture of each video is used below.
    ASSERT_EQ(timed.size(), 6u);
    ASSERT_EQ(plain.size(), 6u);
    // The pictures are 200 by 100, so this crop covers columns 120 to 199 of the top 20 rows.
    EXPECT_GT(sr::testing::meanDifference(sr::testing::crop(timed[0], 120, 0, 80, 20),
                                          sr::testing::crop(plain[0], 120, 0, 80, 20)),
              10.0);
    // This crop covers the first 80 columns of rows 60 to 99. A small difference is allowed,
    // because a lossy encoder may code even unchanged parts a little differently once the picture
    // has changed elsewhere.
    EXPECT_LT(sr::testing::meanDifference(sr::testing::crop(timed[0], 0, 60, 80, 40),
                                          sr::testing::crop(plain[0], 0, 60, 80, 40)),
              2.0);
}

// Help was asked for, so it goes to the standard output and the command's own help ends with
// kExitOk, unlike the usage errors above.
TEST_F(CliExportTest, HelpNamesTheCommand) {
    Outcome r = runCli({"--help"});
    EXPECT_NE(r.out.find("screenreel export FILE -o OUT.mp4"), std::string::npos);
    r = runCli({"export", "--help"});
    EXPECT_EQ(r.code, kExitOk);
    EXPECT_NE(r.out.find("--crf"), std::string::npos);
}

}  // namespace
}  // namespace sr::cli
