// The private temporary directory for the sections' sound files, and its removal at the end of
// the process, however it ends.

#include "platform/temp_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/wav_fixture.h"

namespace sr::platform {
namespace {

// Works for files and directories alike. Any stat failure counts as absent, not just a missing
// path.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The temporary stream is closed at the end of the statement, so the bytes have left the process
// when this returns and a later kill cannot lose them.
void touch(const std::string& path) { std::ofstream(path) << "RIFF"; }

// Points $TMPDIR at a scratch directory for the test's lifetime.
class TempFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied before the setenv below, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("TMPDIR")) saved_ = old;
        setenv("TMPDIR", (scratch_.path() + "/").c_str(), 1);  // a trailing slash is allowed
    }
    void TearDown() override {
        // An empty string stands both for unset and for set to nothing; either way the variable
        // ends up unset.
        if (saved_.empty()) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", saved_.c_str(), 1);
        }
    }

    // Returns null after recording a failure, so callers must assert on the pointer before using
    // it. EXPECT is used because ASSERT needs a function returning void.
    std::unique_ptr<PrivateTempDirectory> makeDir() {
        auto dir = PrivateTempDirectory::create();
        EXPECT_TRUE(dir.ok()) << (dir.ok() ? "" : dir.error().message);
        return dir.ok() ? std::move(*dir) : nullptr;
    }

    test::ScratchDir scratch_;
    std::string saved_;
};

TEST_F(TempFilesTest, MakesAPrivateDirectoryUnderTmpdirWithTheSectionFileNames) {
    auto dir = makeDir();
    ASSERT_TRUE(dir);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(dir->directory().rfind(scratch_.path() + "/", 0), 0u) << dir->directory();
    struct stat st {};
    ASSERT_EQ(::stat(dir->directory().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(dir->soundFilePath(0), dir->directory() + "/dmsq0.wav");
    EXPECT_EQ(dir->soundFilePath(3), dir->directory() + "/dmsq3.wav");
    EXPECT_EQ(dir->soundFilePath(12), dir->directory() + "/dmsq12.wav");

    // Made while the first is still alive in the same process, so a name built from the process id
    // alone would collide.
    auto other = makeDir();
    ASSERT_TRUE(other);
    EXPECT_NE(other->directory(), dir->directory()) << "each run has its own";
}

TEST_F(TempFilesTest, ListsEachFileOnceAndRemovesTheListedFiles) {
    auto dir = makeDir();
    ASSERT_TRUE(dir);
    const std::string first = dir->soundFilePath(0);
    const std::string second = dir->soundFilePath(1);
    EXPECT_TRUE(dir->add(first));
    EXPECT_TRUE(dir->add(second));
    EXPECT_FALSE(dir->add(first)) << "a section played again reuses its file";
    EXPECT_TRUE(dir->contains(first));
    // The order of adding is kept, and the refused second add leaves no duplicate.
    EXPECT_EQ(dir->files(), (std::vector<std::string>{first, second}));
    touch(first);
    // A listed file that was never written (a failed extraction) is no error.
    dir->removeAll();
    EXPECT_FALSE(exists(first));
    EXPECT_TRUE(dir->files().empty());
    EXPECT_FALSE(dir->contains(first));
    EXPECT_TRUE(exists(dir->directory())) << "the directory stays for the next section";
}

TEST_F(TempFilesTest, TheDestructorRemovesTheFilesAndTheDirectory) {
    // Copies that outlive the object, for the checks after its scope has closed.
    std::string path, file;
    {
        auto dir = makeDir();
        ASSERT_TRUE(dir);
        path = dir->directory();
        file = dir->soundFilePath(2);
        dir->add(file);
        touch(file);
    }
    EXPECT_FALSE(exists(file));
    EXPECT_FALSE(exists(path));
}

// A recording of a few hundred kilobytes can claim a sound of gigabytes; it is unpacked only
// into room that is there, with some left over.
TEST(RoomForASound, FitsOnlyWithTheSpareBytesLeftOver) {
    constexpr std::int64_t kGiB = 1LL << 30;
    // A sound fits when its size is not negative and at least kSpareBytes remain after it. With 1
    // GiB plus the spare free, exactly 1 GiB fits and one byte more does not. In the INT64_MAX
    // row, adding the spare to the size would overflow.
    const struct {
        std::int64_t bytes;
        std::int64_t freeBytes;
        bool fits;
    } cases[] = {
        {0, kSpareBytes, true},
        {1, kSpareBytes, false},
        {kGiB, kGiB + kSpareBytes, true},
        {kGiB + 1, kGiB + kSpareBytes, false},
        {0, kSpareBytes - 1, false},
        {0, 0, false},
        {INT64_MAX, INT64_MAX, false},
        {-1, kGiB, false},
    };
    for (const auto& c : cases) {
        auto room = checkRoomFor(c.bytes, c.freeBytes);
        EXPECT_EQ(room.ok(), c.fits) << c.bytes << " bytes into " << c.freeBytes << " free";
    }
    // The message counts in units of 2^20 bytes: 3 GiB gives 3072 and 1 GiB gives 1024. The free
    // figure is the whole amount, before the spare is taken off.
    auto refused = checkRoomFor(3 * kGiB, kGiB);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message,
              "a sound of 3072 MB does not fit into the 1024 MB free for temporary files (64 MB are kept free)");
}

TEST_F(TempFilesTest, TheRoomForASoundIsTheFreeSpaceOfTheDirectory) {
    auto dir = makeDir();
    ASSERT_TRUE(dir);
    auto freeBytes = freeBytesIn(dir->directory());
    ASSERT_TRUE(freeBytes.ok()) << freeBytes.error().message;
    EXPECT_GT(*freeBytes, 0);
    // The 1 MB request below needs 65 MB with the spare; asking for 128 MB leaves a margin if
    // other programs use space between the calls.
    if (*freeBytes < 2 * kSpareBytes) GTEST_SKIP() << "too little free space here to tell";
    EXPECT_TRUE(dir->checkRoomFor(1 << 20).ok());
    // Asking for all the free space must fail, since nothing would be left for the spare.
    EXPECT_FALSE(dir->checkRoomFor(*freeBytes).ok());
    EXPECT_FALSE(dir->checkRoomFor(INT64_MAX).ok());
    EXPECT_FALSE(freeBytesIn(scratch_.path() + "/absent").ok());
}

TEST_F(TempFilesTest, FailsWhenTmpdirDoesNotExist) {
    setenv("TMPDIR", (scratch_.path() + "/absent").c_str(), 1);
    auto dir = PrivateTempDirectory::create();
    ASSERT_FALSE(dir.ok());
    EXPECT_NE(dir.error().message.find("absent"), std::string::npos) << dir.error().message;
}

// A child forked to run another program inherits the handlers; its end must not take the
// parent's files with it.
TEST_F(TempFilesTest, AForkedChildLeavesTheParentsFilesAlone) {
    auto dir = makeDir();
    ASSERT_TRUE(dir);
    const std::string file = dir->soundFilePath(0);
    dir->add(file);
    touch(file);
    // Both passes share one directory, so the second also depends on the first child having left
    // it intact.
    for (bool bySignal : {false, true}) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // std::exit runs the exit handlers but does not unwind the stack, so the child's copy
            // of `dir` is not destroyed and only the handlers are tested.
            if (!bySignal) std::exit(0);
            for (;;) pause();
        }
        if (bySignal) kill(child, SIGTERM);
        int status = 0;
        // Once the child is reaped, whatever its handlers do has been done, so the checks below
        // cannot run too early.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(exists(file)) << (bySignal ? "after SIGTERM" : "after exit");
        EXPECT_TRUE(exists(dir->directory()));
    }
}

// How a child that made the directory and wrote two files ends.
enum class Ending { Sigterm, Sigint, Sighup, Sigquit, ExitWithoutDestructor };

int signalOf(Ending ending) {
    switch (ending) {
        case Ending::Sigterm: return SIGTERM;
        case Ending::Sigint: return SIGINT;
        case Ending::Sighup: return SIGHUP;
        case Ending::Sigquit: return SIGQUIT;
        case Ending::ExitWithoutDestructor: break;
    }
    // Reached only for the ending without a signal; the test does not call this function for it.
    return 0;
}

struct EndingCase {
    const char* name;
    Ending ending;
};

// GoogleTest prints the parameter through this in its messages.
std::ostream& operator<<(std::ostream& os, const EndingCase& c) { return os << c.name; }

// TempFilesTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class TempFilesEnding : public TempFilesTest, public ::testing::WithParamInterface<EndingCase> {};

// The child reports its directory through a pipe and then waits to be killed (or exits at once
// without running the destructor); afterwards nothing of it may be left.
TEST_P(TempFilesEnding, NothingIsLeftBehind) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT's default action writes one
        auto made = PrivateTempDirectory::create();
        // _exit skips the exit handlers. The parent then reads end of file and fails on the empty
        // path.
        if (!made.ok()) _exit(3);
        PrivateTempDirectory* dir = made->release();  // never destroyed: the handlers must clean up
        for (int section : {0, 1}) {
            // Listed before it is written, so the file never exists without being known to the
            // cleanup.
            dir->add(dir->soundFilePath(section));
            touch(dir->soundFilePath(section));
        }
        const std::string line = dir->directory() + "\n";
        // Sent only after both files are written: the newline tells the parent that it may look
        // for them and send the signal.
        if (write(fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(4);
        close(fds[1]);
        if (GetParam().ending == Ending::ExitWithoutDestructor) std::exit(0);
        // pause returns whenever a handler does, so the loop holds the child until a signal really
        // ends it.
        for (;;) pause();
    }
    // While the parent held its own write end, the read loop below would never see end of file if
    // the child died without reporting.
    close(fds[1]);
    std::string path;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') path += c;
    close(fds[0]);
    ASSERT_FALSE(path.empty()) << "the child reported no directory";
    const std::string file0 = path + "/dmsq0.wav";

    int status = 0;
    // This child may have cleaned up already, so the presence of its file is checked only in the
    // signal case.
    if (GetParam().ending == Ending::ExitWithoutDestructor) {
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
        EXPECT_TRUE(exists(file0)) << "written before the signal";
        const int sig = signalOf(GetParam().ending);
        ASSERT_EQ(kill(child, sig), 0);
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The cleanup must still let the signal end the process. A handler that finished with
        // _exit would show up as a normal exit and fail here.
        EXPECT_TRUE(WIFSIGNALED(status)) << "the signal's own ending, status " << status;
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), sig);
        }
    }
    EXPECT_FALSE(exists(file0));
    EXPECT_FALSE(exists(path + "/dmsq1.wav"));
    // A directory can be removed only when empty, so this also shows that nothing else was left
    // inside.
    EXPECT_FALSE(exists(path));
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Endings, TempFilesEnding,
                         ::testing::Values(EndingCase{"sigterm", Ending::Sigterm}, EndingCase{"sigint", Ending::Sigint},
                                           EndingCase{"sighup", Ending::Sighup}, EndingCase{"sigquit", Ending::Sigquit},
                                           EndingCase{"exit", Ending::ExitWithoutDestructor}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sr::platform
