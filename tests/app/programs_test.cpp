// The player and the demo writer as programs: what they answer to --help and --version, why they
// refuse an argument, and what the player says about a command-line word it takes nothing from.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "authoring/screen_recording.h"
#include "authoring/writer.h"

namespace {

namespace fs = std::filesystem;

// What run() hands back for one finished program. The code also stays -1 when the program dies of
// a signal, because only a normal exit sets it.
struct Outcome {
    int code = -1;  // -1: killed at the timeout
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, not as an error.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class ProgramsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep the directories apart when several tests run at
        // once as separate processes.
        dir_ = fs::temp_directory_path() / ("screenreel-programs-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A five-frame recording that ends the player at its end: the path of its player file.
    std::string writeShortRecording() {
        sr::authoring::ScreenRecordingParams params;
        params.width = 64;
        params.height = 64;
        params.frameCount = 5;
        params.framePeriod = 40;
        params.keyFrameInterval = 2;
        sr::authoring::SectionSpec section = sr::authoring::screenRecordingSection(params);
        section.settings = sr::authoring::defaultSettings("Test");
        section.settings.blockCodec = static_cast<std::int32_t>(params.codec);
        // With exitAtEnd set and loop off the player ends by itself. The tests count on that: a
        // player that kept going would be killed in run() and report -1 instead of 0.
        section.settings.exitAtEnd = 1;
        section.settings.loop = 0;
        const sr::Bytes bytes = sr::authoring::writeSingle(sr::authoring::fakeProgramImage(), section);
        const std::string path = (dir_ / "short.player").string();
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before its path goes to a player.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Runs a program on the offscreen platform with stdout and stderr in files; killed after 30 s.
    Outcome run(std::vector<std::string> argv) {
        // Both files are truncated at each call, so a test may call run() repeatedly and sees only
        // the latest program's text. Files also need no draining while the parent polls, whereas a
        // full pipe would block the program.
        const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
            ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
            ::dup2(::open("/dev/null", O_RDONLY), 0);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            // execv wants a null-terminated array of writable pointers. They point into argv, the
            // child's own copy after the fork, so they hold until the program is replaced. The
            // first entry must be a path, as execv does not search PATH. If the start fails, the
            // child leaves with 127.
            std::vector<char*> raw;
            for (std::string& a : argv) raw.push_back(a.data());
            raw.push_back(nullptr);
            ::execv(raw[0], raw.data());
            ::_exit(127);
        }
        Outcome r;
        int status = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < until) {
            // With WNOHANG the call returns 0 while the program runs and its pid once it has
            // ended, which also reaps it.
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The second waitpid blocks until the killed program is gone, so no zombie stays behind
        // and nothing more is written to the files read below.
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        } else if (WIFEXITED(status)) {
            r.code = WEXITSTATUS(status);
        }
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    fs::path dir_;
};

TEST_F(ProgramsTest, HelpAndVersionAnswerOnStandardOutput) {
    struct Case {
        std::vector<std::string> argv;
        const char* start;  // of standard output
    };
    const Case cases[] = {
        {{SR_PLAYER_BINARY, "--help"}, "usage: screenreel-player [FILE]"},
        {{SR_PLAYER_BINARY, "-h"}, "usage: screenreel-player [FILE]"},
        {{SR_PLAYER_BINARY, "--version"}, "screenreel-player "},
        {{SR_DEMO_BINARY, "--help"}, "usage: screenreel-demo OUT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv[1]);
        const Outcome r = run(c.argv);
        EXPECT_EQ(r.code, 0) << r.err;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(r.out.rfind(c.start, 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
    // Not a file called "--version".
    EXPECT_EQ(run({SR_PLAYER_BINARY, "--version"}).out.find("not a player file"), std::string::npos);
}

TEST_F(ProgramsTest, TheDemoWriterSaysWhyItRefuses) {
    const std::string out = (dir_ / "demo.exe").string();
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    // The values sit at the edges: 601 is one above the range and 0 one below it, while 5x starts
    // with a valid number and must still be refused as a whole.
    const Case cases[] = {
        {{out, "--seconds", "601"}, "--seconds takes a number from 1 to 600"},
        {{out, "--seconds", "5x"}, "--seconds takes a number from 1 to 600"},
        {{out, "--sections", "0"}, "--sections takes a number from 1 to 50"},
        {{out, "--image"}, "--image needs a program file"},
        {{out, "--colour"}, "unknown option --colour"},
        {{out, "second.exe"}, "one output file only"},
        {{}, "the output file OUT is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        std::vector<std::string> argv{SR_DEMO_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Outcome r = run(argv);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err.rfind(std::string("screenreel-demo: ") + c.reason, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("usage: screenreel-demo"), std::string::npos);
        // All cases share this output path, so a refusal must come before the file is created.
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(ProgramsTest, ThePlayerNamesAWordItIgnores) {
    const std::string path = writeShortRecording();
    struct Case {
        const char* word;
        const char* notice;  // empty: nothing said
    };
    // The recording has five frames, numbered 0 to 4. For (1,3), 0 <= 1 < 3 < 5 holds; for (1,9),
    // 9 is not below 5. NOWAV differs from the known word only in case.
    const Case cases[] = {
        {"nowav", ""},
        {"playfromto(1,3)", ""},
        {"NOWAV", "screenreel-player: \"NOWAV\" is ignored: the player knows only nowav"},
        {"playfromto(1,9)", "screenreel-player: \"playfromto(1,9)\" is ignored: it takes whole numbers 0 <= A < B < 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const Outcome r = run({SR_PLAYER_BINARY, path, c.word});
        // An ignored word does not stop playback, so the notice cases end with 0 too.
        EXPECT_EQ(r.code, 0) << r.err;
        // Without a notice only the phrase is ruled out, so other messages on stderr do not fail
        // the test.
        if (*c.notice) EXPECT_NE(r.err.find(c.notice), std::string::npos) << r.err;
        else EXPECT_EQ(r.err.find("is ignored"), std::string::npos) << r.err;
    }
}

// --speed before the file: a speed the player cannot play is refused with its reason before
// anything opens; a good one plays, and the format's words after the file still mean what they did.
TEST_F(ProgramsTest, ThePlayersSpeedIsCheckedAndTheWordsAfterTheFileAreKept) {
    const std::string path = writeShortRecording();
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;  // empty: no complaint
    };
    // Both spellings occur, with a space and with an equals sign. 5 lies above the range and 0.1
    // below it. The last case pairs a good speed with a range past the fifth frame: the notice
    // appears, yet the exit code is 0.
    const Case cases[] = {
        {{"--speed", "fast", path}, 2, "screenreel-player: the speed \"fast\" is not a number"},
        {{"--speed", "5", path}, 2, "screenreel-player: the speed 5 lies outside 0.25 to 4"},
        {{"--speed=0.1", path}, 2, "lies outside 0.25 to 4"},
        {{"--speed"}, 2, "--speed needs a value"},
        {{"--speed", "2", path, "playfromto(1,3)"}, 0, ""},
        {{"--speed=0.75", path, "playfromto(1,9)"}, 0, "\"playfromto(1,9)\" is ignored"},
    };
    for (const Case& c : cases) {
        // The case with --speed alone has no second argument to name.
        SCOPED_TRACE(c.args.front() + " " + (c.args.size() > 1 ? c.args[1] : ""));
        std::vector<std::string> argv{SR_PLAYER_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const Outcome r = run(argv);
        EXPECT_EQ(r.code, c.code) << r.err;
        if (*c.says) EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        else EXPECT_EQ(r.err.find("speed"), std::string::npos) << r.err;
    }
}

}  // namespace
