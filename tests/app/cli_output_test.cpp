// What the subcommands write and where: whole files only, also when a signal interrupts them; never
// through a planted symlink; never onto their own input, nor in place of what is not a regular file;
// WAV to standard output, but not to a terminal; the video's container by its extension.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <set>
#include <sstream>
#include <streambuf>

#include "app/cli.h"
#include "app/output_file.h"
#include "authoring/writer.h"
#include "container/byte_source.h"
#include "container/container.h"
#include "container/frame_reader.h"
#include "container/section.h"
#include "cli_process.h"
#include "cli_run.h"
#include "export_support.h"

namespace sr::cli {
namespace {

namespace fs = std::filesystem;
using sr::testing::PictureSection;


std::string readText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class CliOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("screenreel-cli-output-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // Every name under the test's directory (recursively, hidden ones too) besides `inputs`.
    std::set<std::string> leftovers(const std::set<std::string>& inputs) const {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir_)) {
            const std::string name = fs::relative(e.path(), dir_).string();
            if (!inputs.count(name)) names.insert(name);
        }
        return names;
    }
    // A recording with sound, long enough that each subcommand reports progress more than once.
    std::string recordingWithSound(const std::string& name = "rec.exe") {
        PictureSection s;
        s.width = 96;
        s.height = 64;
        s.frames = 40;
        s.wav = sr::testing::burstWav(4000, 100, 22050);
        return sr::testing::writeFile(path(name), sr::testing::singleFile(s));
    }

    fs::path dir_;
};

// Progress output that stops the process at its first write: it tells the parent through a pipe,
// then waits for the signal the parent sends. The subcommand is then in the middle of its work,
// with its output (or the current picture's) not yet complete.
class StopAtFirstWrite : public std::streambuf {
public:
    explicit StopAtFirstWrite(int fd) : fd_(fd) {}

protected:
    int overflow(int c) override {
        stop();
        return c;
    }
    std::streamsize xsputn(const char*, std::streamsize n) override {
        stop();
        return n;
    }

private:
    [[noreturn]] void stop() {
        const char reached = '!';
        (void)!::write(fd_, &reached, 1);
        for (;;) ::pause();
    }
    int fd_;
};

// Runs the command in a child whose progress output stops it, sends `sig` once it is stopped, and
// answers the child's wait status.
int interrupted(const std::vector<std::string>& args, int sig) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::close(fds[0]);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT's default action writes one
        StopAtFirstWrite stopper(fds[1]);
        std::ostream err(&stopper);
        std::ostringstream out;
        std::istringstream in;
        Io io{out, err, true, &in, {}};
        const int code = run(args, io);
        ::_exit(10 + code);  // ended without being stopped
    }
    ::close(fds[1]);
    char reached = 0;
    const bool stopped = ::read(fds[0], &reached, 1) == 1;
    ::close(fds[0]);
    if (stopped) ::kill(child, sig);
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

TEST_F(CliOutputTest, AnInterruptedSubcommandLeavesOnlyWholeFiles) {
    const std::string in = recordingWithSound();
    struct Command {
        const char* name;
        std::vector<std::string> args;
        std::set<std::string> whole;  // what may stay: complete files only
    };
    const Command commands[] = {
        {"sound", {"sound", in, "-o", path("out.wav")}, {}},
        {"frames", {"frames", in, "-o", path("pictures")}, {"pictures", "pictures/frame-0001.png"}},
        {"export", {"export", in, "-o", path("out.mp4")}, {}},
    };
    for (const Command& c : commands) {
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            SCOPED_TRACE(std::string(c.name) + " interrupted by " + sigabbrev_np(sig));
            const int status = interrupted(c.args, sig);
            ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
            EXPECT_EQ(WTERMSIG(status), sig);
            EXPECT_EQ(leftovers({"rec.exe"}), c.whole);
            if (c.whole.count("pictures/frame-0001.png")) {
                const QImage picture(QString::fromStdString(path("pictures/frame-0001.png")));
                EXPECT_EQ(picture.size(), QSize(96, 64));
            }
            fs::remove_all(path("pictures"));
        }
    }
}

// The temporary file itself: removed by each signal in the middle of its writing, and the file
// under the target's name is the earlier one.
TEST_F(CliOutputTest, ASignalWhileWritingRemovesTheTemporaryFile) {
    const std::string target = sr::testing::writeFile(path("out.bin"), Bytes{'o', 'l', 'd'});
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sigabbrev_np(sig));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            auto out = OutputFile::create(target);
            if (!out) ::_exit(3);
            const Bytes half(100000, 0x55);
            if (!out->write(half)) ::_exit(4);
            (void)!::write(fds[1], "!", 1);
            for (;;) ::pause();
        }
        ::close(fds[1]);
        char reached = 0;
        ASSERT_EQ(::read(fds[0], &reached, 1), 1);
        ::close(fds[0]);
        EXPECT_EQ(leftovers({}).size(), 2u) << "the temporary file beside out.bin";
        ::kill(child, sig);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(leftovers({}), std::set<std::string>{"out.bin"});
        EXPECT_EQ(readText(target), "old");
    }
}

TEST_F(CliOutputTest, APlantedSymlinkAtTheTemporaryNameIsNeverFollowed) {
    const std::string in = recordingWithSound();
    const std::string victim = sr::testing::writeFile(path("victim"), Bytes{'k', 'e', 'e', 'p'});
    const std::string pid = std::to_string(::getpid());
    // A name FFmpeg would take for a URL of protocol "rec".
    fs::create_symlink(victim, path("rec:1.mp4.part" + pid));
    fs::create_symlink(victim, path("out.wav.part" + pid));

    Outcome r = runCli({"export", in, "-o", path("rec:1.mp4")});
    EXPECT_EQ(r.code, kExitOk) << r.err;
    const auto info = sr::testing::probe("file:" + path("rec:1.mp4"));
    EXPECT_EQ(info.count("streams.stream.0.codec_name") ? info.at("streams.stream.0.codec_name") : "", "h264");
    EXPECT_EQ(info.count("streams.stream.0.nb_frames") ? info.at("streams.stream.0.nb_frames") : "", "40");

    r = runCli({"sound", in, "-o", path("out.wav")});
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(readText(path("out.wav")).substr(0, 4), "RIFF");

    EXPECT_EQ(readText(victim), "keep");
    // The planted links are someone else's: left as they are.
    EXPECT_TRUE(fs::is_symlink(path("rec:1.mp4.part" + pid)));
    EXPECT_EQ(leftovers({"rec.exe", "victim", "rec:1.mp4.part" + pid, "out.wav.part" + pid}),
              (std::set<std::string>{"rec:1.mp4", "out.wav"}));
}

TEST_F(CliOutputTest, OutputsWithTheLongestNamesAreWrittenThroughShortenedTemporaryNames) {
    // Names of 255 bytes, as long as a name may be: the temporary name beside such a target has to
    // be shorter than the target plus ".part" and the process id. A link planted at the first name
    // tried is left alone there too.
    const std::string in = recordingWithSound();
    const std::string victim = sr::testing::writeFile(path("victim"), Bytes{'k', 'e', 'e', 'p'});
    const std::string part = ".part" + std::to_string(::getpid());
    // A name of 演 (three bytes each) after as many x as make a cut at 255 - part.size() fall
    // inside a character, whatever the process id's length.
    const std::size_t cut = 255 - part.size();
    std::string han(((cut % 3) + 2) % 3, 'x');
    while (han.size() + 3 <= 251) han += "\xe6\xbc\x94";
    han.resize(251, 'y');
    ASSERT_EQ((static_cast<unsigned char>(han[cut]) & 0xC0), 0x80);  // a continuation byte
    struct Case {
        std::vector<std::string> command;  // the output's name follows
        std::string name;
        std::string firstTemporary;
    };
    const Case cases[] = {
        {{"sound", in, "-o"}, std::string(251, 'w') + ".wav", std::string(255 - part.size(), 'w') + part},
        {{"export", in, "-o"}, std::string(251, 'v') + ".mp4", std::string(255 - part.size(), 'v') + part},
        {{"sheet", in}, han + ".png", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command[0]);
        ASSERT_EQ(c.name.size(), 255u);
        if (!c.firstTemporary.empty()) fs::create_symlink(victim, path(c.firstTemporary));
        std::vector<std::string> args = c.command;
        args.push_back(path(c.name));
        const Outcome r = runCli(args);
        EXPECT_EQ(r.code, kExitOk) << r.err;
        EXPECT_GT(fs::file_size(path(c.name)), 0u);
        if (!c.firstTemporary.empty()) EXPECT_TRUE(fs::is_symlink(path(c.firstTemporary)));
    }
    EXPECT_EQ(readText(victim), "keep");
    std::set<std::string> expected;
    for (const Case& c : cases) expected.insert(c.name);
    std::set<std::string> inputs{"rec.exe", "victim"};
    for (const Case& c : cases)
        if (!c.firstTemporary.empty()) inputs.insert(c.firstTemporary);
    EXPECT_EQ(leftovers(inputs), expected);

    // The temporary name itself: beside the target, within NAME_MAX, and a whole number of
    // characters of the target's name.
    auto created = OutputFile::create(path(han + ".png"));
    ASSERT_TRUE(created) << created.error().message;
    const fs::path temporary(created->temporaryPath());
    EXPECT_EQ(temporary.parent_path(), dir_);
    const std::string name = temporary.filename().string();
    EXPECT_LE(name.size(), 255u);
    ASSERT_GT(name.size(), part.size());
    EXPECT_EQ(name.substr(name.size() - part.size()), part);
    const std::string kept = name.substr(0, name.size() - part.size());
    EXPECT_GT(kept.size() + 3, cut);
    EXPECT_EQ(han.substr(0, kept.size()), kept);
    EXPECT_NE((static_cast<unsigned char>(han[kept.size()]) & 0xC0), 0x80);  // cut before a character
}

TEST_F(CliOutputTest, FramesReplaceAPlantedSymlinkInsteadOfWritingThroughIt) {
    const std::string in = recordingWithSound();
    const std::string victim = sr::testing::writeFile(path("victim"), Bytes{'k', 'e', 'e', 'p'});
    fs::create_directories(path("pictures"));
    fs::create_symlink(victim, path("pictures/frame-0002.png"));
    fs::create_symlink(victim, path("pictures/.frames.part" + std::to_string(::getpid())));

    const Outcome r = runCli({"frames", in, "-o", path("pictures"), "--to", "3"});
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(readText(victim), "keep");
    EXPECT_FALSE(fs::is_symlink(path("pictures/frame-0002.png")));
    EXPECT_EQ(QImage(QString::fromStdString(path("pictures/frame-0002.png"))).size(), QSize(96, 64));
}

TEST_F(CliOutputTest, AnOutputIsNeverItsOwnInput) {
    const std::string in = recordingWithSound("rec.mp4");  // a player file may have any name
    const Bytes before = sr::testing::singleFile([] {
        PictureSection s;
        s.width = 96;
        s.height = 64;
        s.frames = 40;
        s.wav = sr::testing::burstWav(4000, 100, 22050);
        return s;
    }());
    fs::create_hard_link(in, path("hard.mp4"));
    fs::create_symlink(in, path("soft.mp4"));
    fs::create_directories(path("sub"));
    // A picture that frames would write, standing where the input is.
    const std::string inFolder = sr::testing::writeFile(path("sub/frame-0001.png"), before);

    const std::vector<std::vector<std::string>> cases = {
        {"sound", in, "-o", in},
        {"sound", in, "-o", path("hard.mp4")},
        {"sound", in, "-o", path("soft.mp4")},
        {"sound", in, "-o", path("sub/../rec.mp4")},
        {"export", in, in},
        {"export", in, "-o", path("hard.mp4")},
        {"export", path("soft.mp4"), "-o", in},
        {"frames", inFolder, "-o", path("sub")},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1] + " -> " + args.back());
        const Outcome r = runCli(args);
        EXPECT_EQ(r.code, kExitBadFile);
        EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
        EXPECT_EQ(readText(in), std::string(before.begin(), before.end()));
        EXPECT_EQ(readText(inFolder), std::string(before.begin(), before.end()));
        EXPECT_EQ(leftovers({"rec.mp4", "hard.mp4", "soft.mp4", "sub", "sub/frame-0001.png"}), std::set<std::string>{});
    }
}

TEST_F(CliOutputTest, SoundGoesToStandardOutputWithADash) {
    const std::string in = recordingWithSound();
    const Outcome file = runCli({"sound", in, "-o", path("out.wav")});
    ASSERT_EQ(file.code, kExitOk) << file.err;
    const Outcome piped = runCli({"sound", in, "-o", "-"});
    ASSERT_EQ(piped.code, kExitOk) << piped.err;
    EXPECT_EQ(piped.out, readText(path("out.wav")));
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(leftovers({"rec.exe"}), std::set<std::string>{"out.wav"});
}

TEST_F(CliOutputTest, TheVideosContainerFollowsItsExtension) {
    const std::string in = recordingWithSound();
    struct Case {
        const char* name;
        const char* formatName;  // as ffprobe names it; empty: refused
    };
    const Case cases[] = {
        {"v.mp4", "mov,mp4,m4a,3gp,3g2,mj2"},
        {"v.MKV", "matroska,webm"},
        {"v.mov", "mov,mp4,m4a,3gp,3g2,mj2"},
        {"v.avi", ""},
        {"v.webm", ""},
        {"v", ""},
        {"v.mp4.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = runCli({"export", in, "-o", path(c.name)});
        if (!*c.formatName) {
            EXPECT_EQ(r.code, kExitUsage);
            EXPECT_NE(r.err.find(".mp4, .mkv or .mov"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(path(c.name)));
            continue;
        }
        ASSERT_EQ(r.code, kExitOk) << r.err;
        const auto info = sr::testing::probe(path(c.name));
        EXPECT_EQ(info.count("format.format_name") ? info.at("format.format_name") : "", c.formatName);
        EXPECT_EQ(info.count("streams.stream.0.codec_name") ? info.at("streams.stream.0.codec_name") : "", "h264");
        EXPECT_EQ(info.count("streams.stream.1.codec_name") ? info.at("streams.stream.1.codec_name") : "", "aac");
    }
    // A QuickTime file says so in its brand.
    const auto mov = sr::testing::probe(path("v.mov"));
    EXPECT_EQ(mov.count("format.tags.major_brand") ? mov.at("format.tags.major_brand").substr(0, 2) : "", "qt");
}

TEST_F(CliOutputTest, AFolderThatFramesCouldNotFillIsNotLeftBehind) {
    const std::string in = recordingWithSound();
    const Bytes locked = authoring::writeSingle(authoring::fakeProgramImage(),
                                                sr::testing::sectionSpec(PictureSection{}), 0,
                                                authoring::digestOfPassword("s3cret"));
    const std::string lockedPath = sr::testing::writeFile(path("locked.exe"), locked);
    const std::string junk = sr::testing::writeFile(path("junk.bin"), Bytes(20, 0x41));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string input;
        int code;
    };
    const Case cases[] = {
        {"wrong password", {"frames", lockedPath, "--password-stdin"}, "wrong\n", kExitBadFile},
        {"no password", {"frames", lockedPath}, "", kExitBadFile},
        {"range past the end", {"frames", in, "--from", "41"}, "", kExitUsage},
        {"not a player file", {"frames", junk}, "", kExitBadFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", path("new/pictures")});
        const Outcome r = runCli(args, c.input);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_FALSE(fs::exists(path("new"))) << r.err;
    }
    const Outcome r = runCli({"frames", lockedPath, "--password-stdin", "-o", path("new/pictures")}, "s3cret\n");
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_TRUE(fs::exists(path("new/pictures/frame-0010.png")));
}

TEST_F(CliOutputTest, SoundAsksForThePlayPassword) {
    PictureSection s;
    s.frames = 3;
    s.wav = sr::testing::burstWav(300, 100, 22050);
    const Bytes file = authoring::writeSingle(authoring::fakeProgramImage(), sr::testing::sectionSpec(s), 0,
                                              authoring::digestOfPassword("s3cret"));
    const std::string in = sr::testing::writeFile(path("locked.exe"), file);
    Outcome r = runCli({"sound", in, "-o", path("out.wav")});
    EXPECT_EQ(r.code, kExitBadFile);
    EXPECT_NE(r.err.find("--password-stdin"), std::string::npos) << r.err;
    r = runCli({"sound", in, "-o", path("out.wav"), "--password-stdin"}, "wrong\n");
    EXPECT_EQ(r.code, kExitBadFile);
    EXPECT_NE(r.err.find("wrong password"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("out.wav")));
    r = runCli({"sound", in, "-o", path("out.wav"), "--password-stdin"}, "s3cret\n");
    EXPECT_EQ(r.code, kExitOk) << r.err;
    EXPECT_EQ(readText(path("out.wav")), std::string(s.wav->begin(), s.wav->end()));
}

}  // namespace
}  // namespace sr::cli

namespace sr::cli {
namespace {

// The file with one block of each frame in `frames` (from 0) broken: a byte of the frame's record
// is flipped, the first one (trying them in turn) that the reader reports as exactly one more block
// that failed to decode, with the frame stream still whole.
Bytes withBrokenBlocks(const Bytes& file, const std::vector<std::int32_t>& frames) {
    Bytes patched = file;
    std::vector<std::int32_t> broken;  // by the patches so far, and the one being made
    for (std::int32_t target : frames) {
        broken.push_back(target);
        MemorySource source(patched);
        auto container = readContainer(source);
        auto section = readSection(source, container->sections.front().range);
        FrameReader reader(source, *section, BlockAccess::open());
        if (!reader.startAtFrame0()) return {};
        for (std::int32_t f = 1; f < target; ++f)
            if (!reader.readframe(f)) return {};
        const std::int64_t start = reader.recordStart();  // where frame `target`'s record begins
        bool found = false;
        for (std::int64_t k = 0; k < 64 && !found; ++k) {
            Bytes trial = patched;
            trial[static_cast<std::size_t>(start + k)] ^= 0xFF;
            MemorySource trialSource(trial);
            std::vector<std::int32_t> failed;
            FrameReaderHooks hooks;
            hooks.blockFailed = [&](const BlockFailure& b) { failed.push_back(b.frame); };
            FrameReader check(trialSource, *section, BlockAccess::open(), hooks);
            bool whole = check.startAtFrame0().ok();
            for (std::int32_t f = 1; whole && f < section->header.frameCount; ++f) whole = check.readframe(f).ok();
            if (whole && failed == broken) {
                patched = std::move(trial);
                found = true;
            }
        }
        if (!found) return {};
    }
    return patched;
}

TEST_F(CliOutputTest, MissingBlocksAreCountedInWords) {
    PictureSection s;
    s.frames = 6;
    const Bytes file = sr::testing::singleFile(s);
    struct Case {
        std::vector<std::int32_t> broken;
        const char* frames;
        const char* exported;
    };
    const Case cases[] = {
        {{2}, "1 block could not be decoded and is missing from the pictures",
         "1 part of the recording could not be decoded and is missing from "},
        {{2, 4}, "2 blocks could not be decoded and are missing from the pictures",
         "2 parts of the recording could not be decoded and are missing from "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.broken.size());
        const Bytes broken = withBrokenBlocks(file, c.broken);
        ASSERT_FALSE(broken.empty()) << "no single block could be broken";
        const std::string in = sr::testing::writeFile(path("broken.exe"), broken);
        Outcome r = runCli({"frames", in, "-o", path("pictures")});
        EXPECT_EQ(r.code, kExitBadFile);
        EXPECT_NE(r.err.find(c.frames), std::string::npos) << r.err;
        // Each failure names its frame counted from 1.
        EXPECT_NE(r.err.find("section 1, frame " + std::to_string(c.broken[0] + 1) + ": frame " +
                             std::to_string(c.broken[0] + 1) + " "),
                  std::string::npos)
            << r.err;
        r = runCli({"export", in, "-o", path("out.mp4")});
        EXPECT_EQ(r.code, kExitBadFile);
        EXPECT_NE(r.err.find(c.exported), std::string::npos) << r.err;
        fs::remove_all(path("pictures"));
    }
}

}  // namespace
}  // namespace sr::cli

namespace sr::cli {
namespace {

// An output name with control characters in it (a user's mistake, or a name made by a script from
// file texts) reaches the terminal shown, not acted on.
TEST_F(CliOutputTest, MessagesShowControlCharactersInNames) {
    const std::string in = recordingWithSound();
    const std::string hostile = path("no-such-folder\x1b]0;owned\x07/out");
    for (const auto& args : std::vector<std::vector<std::string>>{{"sound", in, "-o", hostile + ".wav"},
                                                                  {"export", in, "-o", hostile + ".mp4"}}) {
        SCOPED_TRACE(args[0]);
        const Outcome r = runCli(args);
        EXPECT_EQ(r.code, kExitBadFile);
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("no-such-folder\\x1B]0;owned\\x07/out"), std::string::npos) << r.err;
    }
}

// What stands under a name, as lstat tells it: S_IFREG, S_IFIFO, ...; 0 when nothing does.
mode_t typeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

TEST_F(CliOutputTest, AnExistingTargetThatIsNotARegularFileIsNeverReplaced) {
    const std::string in = recordingWithSound();
    struct Case {
        std::string name;
        mode_t type;
        std::string reason;
    };
    std::vector<Case> cases{{"fifo", S_IFIFO, "it is a FIFO (named pipe), not a regular file"},
                            {"socket", S_IFSOCK, "it is a socket, not a regular file"},
                            {"folder", S_IFDIR, "it is a directory"}};
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path("socket").size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path("socket").c_str());
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    fs::create_directories(path("folder"));
    // A device node of our own (the one /dev/null is), where the test may make one: what `-o
    // /dev/null` would have replaced.
    if (::mknod(path("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0)
        cases.push_back({"null", S_IFCHR, "it is a character device, not a regular file"});
    else
        std::cerr << "no device node can be made here; devices are not tried\n";
    std::set<std::string> standing{"rec.exe"};
    for (const Case& c : cases) standing.insert(c.name);

    for (const Case& c : cases) {
        const std::string target = path(c.name);
        for (const std::vector<std::string>& args : {std::vector<std::string>{"sound", in, "-o", target},
                                                     std::vector<std::string>{"thumbnail", in, target},
                                                     std::vector<std::string>{"sheet", in, target}}) {
            SCOPED_TRACE(args[0] + " onto " + c.name);
            const Outcome r = runCli(args);
            EXPECT_EQ(r.code, kExitBadFile);
            EXPECT_NE(r.err.find("cannot write " + target + ": " + c.reason), std::string::npos) << r.err;
            EXPECT_EQ(typeOf(target), c.type);
            EXPECT_EQ(leftovers({}), standing);  // no temporary file left, nothing replaced
        }
    }
    ::close(listening);
}

TEST_F(CliOutputTest, SoundRefusesATerminalAsStandardOutput) {
    const std::string in = recordingWithSound();
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ProcessOptions options;
    options.stdoutFd = slave;
    options.errFile = path("stderr.txt");
    std::string shown;  // what reached the terminal
    const ProcessOutcome r = runProcess(SR_CLI_BINARY, {"sound", in, "-o", "-"}, options, [&] {
        // Only the child holds the terminal now: the reads end (EIO) when it has gone.
        ::close(slave);
        char buf[4096];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<std::size_t>(n));
    });
    ::close(master);
    ASSERT_TRUE(r.exited) << r.describe();
    EXPECT_EQ(r.code, kExitBadFile);
    EXPECT_EQ(r.err, "screenreel sound: standard output is a terminal; redirect it to a file\n");
    EXPECT_EQ(shown, "");

    // Redirected to a file, the same command writes the WAV.
    const int file = ::open(path("out.wav").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    options.stdoutFd = file;
    const ProcessOutcome redirected = runProcess(SR_CLI_BINARY, {"sound", in, "-o", "-"}, options);
    ::close(file);
    ASSERT_TRUE(redirected.exited) << redirected.describe();
    EXPECT_EQ(redirected.code, kExitOk) << redirected.describe();
    EXPECT_EQ(readText(path("out.wav")).substr(0, 4), "RIFF");
}

}  // namespace
}  // namespace sr::cli
