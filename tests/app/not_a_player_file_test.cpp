// Files that hold no recording, given to every subcommand and to the player: a plain "not a player
// file" and exit code 1, before any password is asked. And the player without a screen: its
// messages go to stderr and do not wait for a confirmation nobody can give.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/cli.h"
#include "authoring/screen_recording.h"
#include "authoring/writer.h"

namespace sr::cli {
namespace {

namespace fs = std::filesystem;

// Code-like bytes behind an ELF identification, ending in a player trailer that claims a play
// password: the shape of an ordinary program whose last bytes happen to read as a protected
// recording's trailer.
Bytes programEndingInAProtectedTrailer() {
    std::mt19937 rng(7);
    Bytes b(20000);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    const std::uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0};
    std::memcpy(b.data(), ident, sizeof ident);
    std::uint8_t* trailer = b.data() + b.size() - 44;
    std::memset(trailer, 0, 44);
    trailer[4] = 0x5A;  // the password digest: not 0
    std::memcpy(trailer + 32, "kavurowfe", 9);  // the data offset (at 28) stays 0: the whole file
    return b;
}

authoring::SectionSpec shortRecording() {
    authoring::ScreenRecordingParams params;
    params.width = 64;
    params.height = 64;
    params.frameCount = 5;
    params.framePeriod = 40;
    params.keyFrameInterval = 2;
    authoring::SectionSpec section = authoring::screenRecordingSection(params);
    section.settings = authoring::defaultSettings("Test");
    section.settings.blockCodec = static_cast<std::int32_t>(params.codec);
    section.settings.exitAtEnd = 1;
    section.settings.loop = 0;
    return section;
}

class NotAPlayerFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("screenreel-notplayer-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path = (dir_ / name).string();
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // The files that are no player files: an ordinary program (when the system has one), a program
    // ending in what reads as a protected trailer, and a player file cut short.
    std::vector<std::string> notPlayerFiles() {
        Bytes cut = authoring::writeSingle(authoring::fakeProgramImage(), shortRecording());
        cut.resize(cut.size() - 44);
        std::vector<std::string> files = {write("program", programEndingInAProtectedTrailer()), write("cut.player", cut)};
        if (fs::exists("/bin/true")) files.push_back("/bin/true");
        return files;
    }

    fs::path dir_;
};

TEST_F(NotAPlayerFileTest, EverySubcommandSaysSoBeforeAskingForAPassword) {
    for (const std::string& path : notPlayerFiles()) {
        for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
                 {"info", path},
                 {"info", "--json", path},
                 {"frames", path, "-o", (dir_ / "frames").string()},
                 {"export", path, (dir_ / "out.mp4").string()},
                 {"sound", path, "-o", (dir_ / "out.wav").string()},
             }) {
            SCOPED_TRACE(args[0] + " " + path);
            std::ostringstream out, err;
            int prompts = 0;
            Io io{out, err};
            io.askPassword = [&](const std::string&) -> std::optional<std::string> {
                ++prompts;
                return std::nullopt;
            };
            const int code = run(args, io);
            EXPECT_EQ(code, kExitBadFile);
            EXPECT_EQ(prompts, 0);
            const std::string plain = "screenreel: " + path + " is not a player file: no recording is appended to it";
            EXPECT_EQ(err.str().rfind(plain, 0), 0u) << err.str();
            // `info` tells the technical reason after it; the others say only that.
            if (args[0] == "info")
                EXPECT_GT(err.str().size(), plain.size() + 5) << err.str();
            else
                EXPECT_EQ(err.str(), plain + "\n");
            EXPECT_TRUE(out.str().empty()) << out.str();
        }
    }
}

struct ProgramRun {
    bool ended = false;  // false: still running at the timeout (then killed)
    int code = -1;
    std::string err;
};

// Runs the player with `args` on the offscreen platform, without a password in the environment;
// kills it after `timeout`.
ProgramRun runPlayer(const std::vector<std::string>& args, const fs::path& errFile, std::chrono::milliseconds timeout) {
    std::vector<std::string> argv = {SR_PLAYER_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::unsetenv("SCREENREEL_PASSWORD");
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    ProgramRun run;
    const auto until = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            run.ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!run.ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
        run.code = WEXITSTATUS(status);
    }
    std::ifstream f(errFile);
    run.err.assign(std::istreambuf_iterator<char>(f), {});
    return run;
}

TEST_F(NotAPlayerFileTest, ThePlayerSaysSoAndEndsWithOne) {
    for (const std::string& path : notPlayerFiles()) {
        SCOPED_TRACE(path);
        const ProgramRun run = runPlayer({path}, dir_ / "stderr.txt", std::chrono::seconds(30));
        ASSERT_TRUE(run.ended) << run.err;
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_EQ(run.err, "screenreel-player: " + path + " is not a player file: no recording is appended to it\n");
    }
}

TEST_F(NotAPlayerFileTest, WithoutAScreenAMessageGoesToStderrAndPlaybackGoesOn) {
    // A key frame index that cannot be used: the player says so at the section's start, then plays
    // the recording to its end and exits.
    authoring::SectionSpec section = shortRecording();
    section.keyFrameIndexText = "0\r\n164\r\n";
    const std::string path = write("index.player", authoring::writeSingle(authoring::fakeProgramImage(), section));
    const ProgramRun run = runPlayer({path, "nowav"}, dir_ / "stderr.txt", std::chrono::seconds(30));
    ASSERT_TRUE(run.ended) << "the player waited for a message box to be confirmed\n" << run.err;
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("screenreel-player: The key frame index of this recording cannot be used"), std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace sr::cli
