// A subcommand that fails after it has begun writing its output (the frame stream breaks in the
// middle of an export, the disk fills during a sound's extraction or an export) leaves neither its
// temporary file nor anything under the output's name: an earlier file there stays as it was.
// These failures end the subcommand normally, so only the output's own clean-up removes the file;
// the exit handler that signals go through never runs (the runs that need a child end it with
// _exit).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "app/cli.h"
#include "authoring/writer.h"
#include "cli_run.h"
#include "cli_test_directory.h"
#include "container/byte_source.h"
#include "container/container.h"
#include "container/frame_reader.h"
#include "container/section.h"
#include "export_support.h"

namespace sr::cli {
namespace {

namespace fs = std::filesystem;
using sr::testing::PictureSection;

void putWord(Bytes& bytes, std::int64_t at, std::int32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(at + i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
}

// The file with frame `broken`'s record made unreadable: its first block's size is negative. The
// frames before it read as they did.
Bytes withFrameStreamBrokenAt(const Bytes& file, std::int32_t broken) {
    MemorySource source(file);
    auto container = readContainer(source);
    auto section = readSection(source, container->sections.front().range);
    FrameReader reader(source, *section, BlockAccess::open());
    if (!reader.startAtFrame0()) return {};
    for (std::int32_t f = 1; f < broken; ++f)
        if (!reader.readframe(f)) return {};
    // Without a cursor a record begins with its first block's marker and rectangle (20 bytes),
    // then the block's size.
    Bytes patched = file;
    putWord(patched, reader.recordStart() + 20, -4);
    return patched;
}

using CliFailedOutputTest = CliDirectoryTest;

// Runs the command in a child whose files may grow to `limit` bytes at most (a write past it fails
// with EFBIG instead of raising SIGXFSZ), as on a disk that fills. Answers the exit code and the
// error output.
Outcome runWithFileSizeLimit(const std::vector<std::string>& args, rlim_t limit) {
    int fds[2];
    if (::pipe(fds) != 0) return {-1, "", "no pipe"};
    const pid_t child = ::fork();
    if (child < 0) return {-1, "", "no child"};
    if (child == 0) {
        ::close(fds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit small{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(100);
        const Outcome r = runCli(args);
        (void)!::write(fds[1], r.err.data(), r.err.size());
        ::_exit(r.code);  // not exit(): the exit handler would remove what the subcommand left
    }
    ::close(fds[1]);
    std::string err;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", err};
}

TEST_F(CliFailedOutputTest, ASubcommandThatFailsMidwayLeavesNoOutput) {
    PictureSection s;
    s.width = 96;
    s.height = 64;
    s.frames = 40;
    s.wav = sr::testing::burstWav(4000, 100, 22050);  // a WAV of about 176 kB
    const Bytes file = sr::testing::singleFile(s);
    const std::string in = sr::testing::writeFile(path("rec.exe"), file);
    const Bytes brokenFile = withFrameStreamBrokenAt(file, 30);
    ASSERT_FALSE(brokenFile.empty());
    const std::string broken = sr::testing::writeFile(path("broken.exe"), brokenFile);

    struct Case {
        const char* what;
        std::vector<std::string> args;
        rlim_t fileSizeLimit;  // 0: none
        std::string message;
    };
    const Case cases[] = {
        {"export, the frame stream breaks at frame 31", {"export", broken, "-o", path("out.mp4")}, 0,
         "frame 31 (record at"},
        {"export onto a full disk", {"export", in, "-o", path("out.mp4")}, 4096, "File too large"},
        {"sound onto a full disk", {"sound", in, "-o", path("out.wav")}, 4096, "File too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = c.args.back();
        sr::testing::writeFile(out, Bytes{'o', 'l', 'd'});
        const Outcome r = c.fileSizeLimit ? runWithFileSizeLimit(c.args, c.fileSizeLimit) : runCli(c.args);
        EXPECT_EQ(r.code, kExitBadFile) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(readText(out), "old");
        EXPECT_EQ(names(), (std::set<std::string>{"rec.exe", "broken.exe", fs::path(out).filename().string()}));
        fs::remove(out);
    }
}

}  // namespace
}  // namespace sr::cli
