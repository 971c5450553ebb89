// The archive export against archives and job lines made by someone else: links in the input and
// in the output folder, FIFOs, trees too deep or paths too long, job lines that aim elsewhere,
// a plan whose videos would replace its sources, an endless password line, and a run killed with
// SIGKILL while its exports go on.

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

#include "app/cli_batch.h"
#include "cli_batch_fixture.h"

namespace sr::cli {
namespace {

namespace fs = std::filesystem;

// Removes a tree that may be deeper than PATH_MAX allows names for, through descriptors.
void removeDeep(int parent, const char* name) {
    // O_NOFOLLOW with O_DIRECTORY opens real folders only. For a file, a FIFO or a link the call
    // fails, fd stays negative, and the entry itself is removed below, never what a link points
    // to.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        // The stream takes over fd, so closedir below also closes it. Until then dirfd gives the
        // recursion its parent, which means one descriptor stays open for each level of the tree.
        DIR* dir = ::fdopendir(fd);
        std::vector<std::string> names;
        // Names are gathered before anything is removed, so the folder does not change while it is
        // being read.
        while (const dirent* e = ::readdir(dir))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.emplace_back(e->d_name);
        for (const auto& n : names) removeDeep(::dirfd(dir), n.c_str());
        ::closedir(dir);
    }
    // Removal as a folder is tried first; it fails for files and links, which the second call then
    // unlinks. If the name does not exist both calls fail without a word, so a missing tree may be
    // passed in.
    if (::unlinkat(parent, name, AT_REMOVEDIR) != 0) ::unlinkat(parent, name, 0);
}

class CliBatchSafetyTest : public CliBatchTest {
protected:
    // The deep trees have to go first, while they can still be reached step by step through
    // descriptors, so that the base class does not meet paths longer than the system takes.
    void TearDown() override {
        removeDeep(AT_FDCWD, dir_.c_str());
        CliBatchTest::TearDown();
    }
    // Folders `depth` deep under `root` (names of `nameBytes` each), made through descriptors,
    // with a recording at the bottom.
    void deepRecording(const std::string& root, int depth, std::size_t nameBytes) {
        // Only the root is created by its full path. Everything below it is named relative to an
        // open folder, so the whole path may grow past PATH_MAX.
        fs::create_directories(root);
        int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < depth; ++i) {
            // Exactly nameBytes long, as i % 10 is a single digit: 2 gives d0, d1 and so on to d9,
            // then d0 again. nameBytes must be at least 1.
            const std::string name = std::string(nameBytes - 1, 'd') + std::to_string(i % 10);
            ::mkdirat(fd, name.c_str(), 0755);
            const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            // The next folder is opened before its parent is closed, so the walk down holds two
            // descriptors at most, whatever the depth.
            fd = next;
        }
        sr::testing::PictureSection s;
        s.width = s.height = 16;
        s.frames = 2;
        const Bytes bytes = sr::testing::singleFile(s);
        const int file = ::openat(fd, "deep.exe", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_EQ(::write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(file);
        ::close(fd);
    }
};

// Each case starts from the same two recordings in the input and one outside it, plants one thing,
// and compares the exit code, the message and the videos that were made.
TEST_F(CliBatchSafetyTest, LinksInTheInputAndTheOutputFolder) {
    struct Case {
        std::string name;
        std::function<void()> plant;
        std::vector<std::string> videos;
        int code;
        std::string message;  // in standard error
    };
    // The first case shows how links inside the input count: in/a/link.exe leads to in/b/real.exe,
    // which is found anyway, so the run says 2 of 2 and there is no a/link.mp4.
    const Case cases[] = {
        {"file link inside the input",
         [&] { fs::create_symlink("../b/real.exe", path("in/a/link.exe")); },
         {"a/x.mp4", "b/real.mp4"}, kExitOk, "2 of 2 converted"},
        {"file link leading out of the input",
         [&] { fs::create_symlink(path("elsewhere/secret.exe"), path("in/a/out.exe")); },
         {"a/x.mp4", "b/real.mp4"}, kExitOk, "1 link leading out of its folder not followed"},
        {"folder link loop",
         [&] { fs::create_directory_symlink("..", path("in/a/loop")); },
         {"a/x.mp4", "b/real.mp4"}, kExitOk, "2 of 2 converted"},
        {"FIFO in the input",
         [&] { ASSERT_EQ(::mkfifo(path("in/a/pipe.exe").c_str(), 0644), 0); },
         {"a/x.mp4", "b/real.mp4"}, kExitOk, "2 of 2 converted"},
        {"link planted in the output folder",
         [&] {
             // The link stands where the folder for a/x.mp4 would be made, so writing that video
             // would put it into elsewhere. The other recording is still converted, and the exit
             // code tells of the refused one.
             fs::create_directories(path("out"));
             fs::create_directory_symlink(path("elsewhere"), path("out/a"));
         },
         {"b/real.mp4"}, kExitBadFile, "a in the output folder is a link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All three folders are made anew for each case. A video or report left from the case
        // before would turn conversions into skips and change the counts in the message.
        fs::remove_all(path("in"));
        fs::remove_all(path("out"));
        fs::remove_all(path("elsewhere"));
        recording("in/a/x.exe", 2, 1);
        recording("in/b/real.exe", 2, 2);
        recording("elsewhere/secret.exe", 2, 3);
        c.plant();
        const auto r = screenreel({"export", path("in"), "-o", path("out"), "--jobs", "2"});
        EXPECT_EQ(r.code, c.code) << r.describe();
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        std::vector<std::string> videos;
        // The iterator does not descend into linked folders by default, so a video written through
        // out/a would not show here; the check of elsewhere below would find it.
        for (const auto& e : fs::recursive_directory_iterator(path("out")))
            if (e.path().extension() == ".mp4" && !e.is_symlink()) videos.push_back(fs::relative(e.path(), path("out")).string());
        // Folder iteration has no fixed order, so the found names are sorted; the lists in the
        // cases must be written in sorted order too.
        std::sort(videos.begin(), videos.end());
        EXPECT_EQ(videos, c.videos);
        // Nothing reached the folder outside.
        EXPECT_EQ(keys(tree(path("elsewhere"))), std::vector<std::string>{"secret.exe"});
    }
}

TEST_F(CliBatchSafetyTest, WhatTheWalkCannotTakeIsAFailureAndTheRunGoesOn) {
    struct Case {
        std::string name;
        std::function<void()> plant;
        std::string message;
    };
    // Each of the first two cases passes one limit only. 300 names of 2 bytes make about 900 bytes
    // of path, short enough but deeper than 256. 20 names of 250 bytes make about 5000, over
    // Linux's PATH_MAX of 4096 but not deep.
    const Case cases[] = {
        {"300 folders deep", [&] { deepRecording(path("in/deep"), 300, 2); }, "more than 256 folders deep"},
        {"a path longer than PATH_MAX", [&] { deepRecording(path("in/long"), 20, 250); }, "longer than the system's limit"},
        {"a file that cannot be read", [&] {
             recording("in/locked/x.exe");
             fs::permissions(path("in/locked/x.exe"), fs::perms::none);
         }, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Root reads every file.
        if (::geteuid() == 0 && c.name == "a file that cannot be read") continue;
        // The case before may have left a tree whose paths are too long for remove_all. In the
        // first round there is no input folder yet, which removeDeep takes quietly.
        removeDeep(AT_FDCWD, path("in").c_str());
        fs::remove_all(path("out"));
        recording("in/good.exe");
        c.plant();
        const auto r = screenreel({"export", path("in"), "-o", path("out")});
        EXPECT_EQ(r.code, kExitBadFile) << r.describe();
        // The total counts good.exe alone: what the walk could not take is added as a failure and
        // is not one of the recordings to convert.
        EXPECT_NE(r.err.find("1 of 1 converted, 1 failed"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("other file"), std::string::npos) << r.err;
        const auto lines = reportLines(path("out"));
        ASSERT_EQ(lines.size(), 2u);
        // The walk's failure comes before the conversion in the report, so the order of the two
        // lines is fixed.
        EXPECT_EQ(lines[0].status, "failed");
        EXPECT_NE(lines[0].error.find(c.message), std::string::npos) << lines[0].error;
        EXPECT_EQ(lines[1].status, "done");
        // Listing walks the same input and must meet the same failure, though it converts nothing.
        const auto listed = screenreel({"export", "--list", path("in"), "-o", path("listed")});
        EXPECT_EQ(listed.code, kExitBadFile) << listed.describe();
        EXPECT_NE(listed.err.find(c.message), std::string::npos) << listed.err;
    }
}

TEST_F(CliBatchSafetyTest, AJobLineIsCheckedAsACommandLineIs) {
    recording("in/a.exe");
    other("home/.bashrc", "# mine\n");
    fs::create_directories(path("out"));
    fs::create_directories(path("elsewhere"));
    // By its spelling out/link/a.mp4 lies inside the output folder; only a look at the file system
    // shows that it ends up in elsewhere.
    fs::create_directory_symlink(path("elsewhere"), path("out/link"));
    ASSERT_EQ(::mkfifo(path("in/pipe.exe").c_str(), 0644), 0);
    const std::string report = path("out/screenreel-export.jsonl");
    struct Case {
        std::string name;
        BatchJob job;
        int code;
        std::string message;
    };
    // The fields are source, output, report and options. What is wrong in the line's own words
    // ends in kExitUsage; what only the file system reveals, a link or a FIFO, ends in
    // kExitBadFile. The output climbing out begins with the output folder's path, so comparing
    // beginnings alone would let it pass.
    const Case cases[] = {
        {"report elsewhere", {path("in/a.exe"), path("home/a.mp4"), path("home/.bashrc"), {}}, kExitUsage,
         "is not the screenreel-export.jsonl of an output folder"},
        {"output outside", {path("in/a.exe"), path("elsewhere/a.mp4"), report, {}}, kExitUsage, "lies outside its output folder"},
        {"output climbing out", {path("in/a.exe"), path("out") + "/../elsewhere/a.mp4", report, {}}, kExitUsage,
         "lies outside its output folder"},
        {"output no video", {path("in/a.exe"), path("out/a.sh"), report, {}}, kExitUsage, "is not a video"},
        {"source relative", {"in/a.exe", path("out/a.mp4"), report, {}}, kExitUsage, "source is not an absolute path"},
        {"output through a link", {path("in/a.exe"), path("out/link/a.mp4"), report, {}}, kExitBadFile,
         "link in the output folder is a link"},
        {"source a FIFO", {path("in/pipe.exe"), path("out/pipe.mp4"), report, {}}, kExitBadFile, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = screenreel({"export", "--job", jobLine(c.job)});
        EXPECT_EQ(r.code, c.code) << r.describe();
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // A report planted as a link in OUTDIR is not written through.
    fs::create_directories(path("planted"));
    // The report has the right name and the video lies beside it, so this line passes the checks
    // on wording and the link is the only thing in the way.
    fs::create_symlink(path("home/.bashrc"), path("planted/screenreel-export.jsonl"));
    const auto r = screenreel({"export", "--job",
                               jobLine({path("in/a.exe"), path("planted/a.mp4"), path("planted/screenreel-export.jsonl"), {}})});
    EXPECT_NE(r.err.find("cannot write the report"), std::string::npos) << r.describe();
    EXPECT_EQ(readText(path("home/.bashrc")), "# mine\n");
    EXPECT_EQ(keys(tree(path("home"))), std::vector<std::string>{".bashrc"});
    EXPECT_TRUE(fs::is_empty(path("elsewhere")));
    // The link planted in out is still there, so tree passes over it; the empty list means that no
    // case left a video.
    EXPECT_EQ(keys(tree(path("out"))), std::vector<std::string>{});
}

// The video of elsewhere/lesson.exe would be out/lesson.mp4, which is the second source on the
// same command line.
TEST_F(CliBatchSafetyTest, AVideoThatWouldReplaceASourceIsRefused) {
    recording("elsewhere/lesson.exe", 2, 1);
    // A recording that happens to carry a video's name, where the other one's video would go.
    const std::string victim = recording("out/lesson.mp4", 2, 2);
    const std::string before = readText(victim);
    const auto r = screenreel({"export", path("elsewhere/lesson.exe"), victim, "-o", path("out")});
    EXPECT_EQ(r.code, kExitBadFile) << r.describe();
    EXPECT_NE(r.err.find("would replace a recording to convert"), std::string::npos) << r.err;
    EXPECT_EQ(readText(victim), before);
}

TEST_F(CliBatchSafetyTest, ALongPasswordLineIsRefusedNotWaitedOn) {
    sr::testing::PictureSection s;
    s.width = s.height = 16;
    s.frames = 2;
    fs::create_directories(path("in"));
    // The recording is locked with a password, so the run has a use for the line on standard
    // input.
    sr::testing::writeFile(path("in/locked.exe"),
                           authoring::writeSingle(authoring::fakeProgramImage(), sr::testing::sectionSpec(s), 0,
                                                  authoring::digestOfPassword("s3cret")));
    const auto r = screenreel({"export", path("in"), "-o", path("out"), "--password-stdin"}, std::string(70000, 'p') + "\n");
    EXPECT_EQ(r.code, kExitBadFile) << r.describe();
    EXPECT_NE(r.err.find("the password line is longer than 4096 bytes"), std::string::npos) << r.err;
    // The refused line must not be echoed. A run of five p's can only come from the password, as
    // the message's own words hold none.
    EXPECT_EQ(r.err.find("ppppp"), std::string::npos);
}

// Starts `screenreel args...` without waiting for it, its output thrown away.
pid_t startRun(const std::vector<std::string>& args) {
    // The child leaves through execv or _exit only, so it never runs on into the rest of the test
    // program.
    const pid_t run = ::fork();
    if (run == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        // argv points into these strings, so the list is complete before the first pointer is
        // taken and lives until execv.
        std::vector<std::string> words{SR_CLI_BINARY};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        ::execv(SR_CLI_BINARY, argv.data());
        ::_exit(127);
    }
    // The parent gets the child's id, or -1 if fork failed, which callers check before they wait
    // or send a signal: kill with -1 would reach every process it may.
    return run;
}

// Whether a file whose name holds `part` is in `folder`.
bool holds(const std::string& folder, const std::string& part) {
    // With an error code a missing folder gives an empty iteration instead of an exception, so
    // callers can poll before the run has made its output folder.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().filename().string().find(part) != std::string::npos) return true;
    return false;
}

TEST_F(CliBatchSafetyTest, ASourceReplacedByAFifoAfterTheWalkFailsWithoutBlocking) {
    recording("in/1 slow.exe", 200, 1, 320);
    recording("in/2 quick.exe", 2, 2);
    // One job at a time keeps the second recording waiting while the slow one is exported, which
    // leaves time to replace it.
    const pid_t run = startRun({"export", path("in"), "-o", path("out"), "--jobs", "1", "--preset", "veryslow", "--crf", "0"});
    ASSERT_GT(run, 0);
    // Walked, and busy with the first: the second is not opened before the first ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!holds(path("out"), "1 slow.mp4.part") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(holds(path("out"), "1 slow.mp4.part"));
    // The FIFO takes the same name and nobody ever writes to it. An ordinary open for reading
    // would wait for a writer, and the waitpid below would not return.
    fs::remove(path("in/2 quick.exe"));
    ASSERT_EQ(::mkfifo(path("in/2 quick.exe").c_str(), 0644), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitBadFile) << status;
    // Status and error are joined per file name, so "done: " also says that the error is empty.
    std::map<std::string, std::string> outcome;
    for (const auto& line : reportLines(path("out")))
        outcome[fs::path(line.source).filename().string()] = line.status + ": " + line.error;
    EXPECT_EQ(outcome["1 slow.exe"], "done: ");
    EXPECT_NE(outcome["2 quick.exe"].find("failed: not a regular file"), std::string::npos) << outcome["2 quick.exe"];
}

TEST_F(CliBatchSafetyTest, ExportsStopWhenTheRunIsKilled) {
    // Slow enough at these settings that the export is still writing when the run is killed.
    recording("in/slow.exe", 200, 1, 320);
    const pid_t run = startRun({"export", path("in"), "-o", path("out"), "--preset", "veryslow", "--crf", "0"});
    ASSERT_GT(run, 0);
    // The export, once it has begun writing its video.
    pid_t child = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (child < 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!holds(path("out"), ".part")) continue;
        // Linux lists here the children of the run's main thread, separated by spaces. With one
        // recording the first is its export. If the list is empty, child stays -1 and the loop
        // tries again.
        std::istringstream children(readText("/proc/" + std::to_string(run) + "/task/" + std::to_string(run) + "/children"));
        children >> child;
    }
    // The id has to be known before the run is killed, since an orphan gets a new parent and can
    // no longer be found through the run.
    ASSERT_GT(child, 0);
    ::kill(run, SIGKILL);
    ::waitpid(run, nullptr, 0);
    // Orphaned, the export is told to stop, removes its temporary file and ends.
    bool gone = false;
    // Up to 3000 rounds of 10 ms, about 30 seconds. The export is not this process's own child, so
    // waitpid cannot be used and its state is polled.
    for (int i = 0; i < 3000 && !gone; ++i) {
        // Gone, or a zombie left for whoever reaps orphans here.
        const std::string stat = readText("/proc/" + std::to_string(child) + "/stat");
        // The state letter follows the program name in brackets, and Z marks a zombie. An empty
        // text means that the process has no entry any more.
        gone = stat.empty() || stat.find(") Z ") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone);
    // The check above does not end the test, so an export that failed to stop is still cleared
    // away here.
    if (!gone) ::kill(child, SIGKILL);
    EXPECT_EQ(keys(tree(path("out"))), std::vector<std::string>{});
}

}  // namespace
}  // namespace sr::cli
