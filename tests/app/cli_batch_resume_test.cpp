// A many-recording export stopped halfway and run again: nothing partial stays, the report says
// what was interrupted, and the second run ends where an uninterrupted one does. Sources that
// change are converted again; the rest is not.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "cli_batch_fixture.h"

namespace sr::cli {
namespace {

namespace fs = std::filesystem;

// Starts `screenreel args...` without waiting for it; standard error into `errFile`.
pid_t startScreenreel(const std::vector<std::string>& args, const std::string& errFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> words{SR_CLI_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, SR_CLI_BINARY, &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

class CliBatchResumeTest : public CliBatchTest {};

TEST_F(CliBatchResumeTest, StoppedRunLeavesNoPartialFileAndTheNextOneFinishesTheJob) {
    // Big enough, at the slowest settings, that the run is still busy when it is stopped.
    for (int i = 0; i < 5; ++i) recording("in/lesson " + std::to_string(i) + ".exe", 40, static_cast<std::uint32_t>(i + 1), 160);
    const std::vector<std::string> options{"--jobs", "1", "--preset", "veryslow", "--crf", "0"};
    auto command = [&](const std::string& out) {
        std::vector<std::string> args{"export", path("in"), "-o", path(out)};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    };

    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        const std::string out = "stopped-" + std::to_string(sig);
        const pid_t run = startScreenreel(command(out), path("run.err"));
        ASSERT_GT(run, 0);
        // Stopped once a video is finished and another is being written. Which one that is
        // depends on how fast the machine is; what is checked follows from what was there.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        bool halfway = false;
        while (!halfway && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!fs::exists(path(out))) continue;
            bool finished = false, writing = false;
            for (const auto& e : fs::directory_iterator(path(out))) {
                const std::string name = e.path().filename().string();
                finished = finished || name.ends_with(".mp4");
                writing = writing || name.find(".mp4.part") != std::string::npos;
            }
            halfway = finished && writing;
        }
        ASSERT_TRUE(halfway) << readText(path("run.err"));
        ::kill(run, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(run, &status, 0), run);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status << ": " << readText(path("run.err"));
        EXPECT_NE(readText(path("run.err")).find("interrupted"), std::string::npos) << readText(path("run.err"));

        // What was finished stays, nothing half-written does, and the report names the interrupted
        // one: every line but the last is a finished video, the last the one that was stopped.
        const auto lines = reportLines(path(out));
        ASSERT_GE(lines.size(), 2u);
        std::vector<std::string> finished;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            EXPECT_EQ(lines[i].status, "done") << lines[i].source;
            finished.push_back(fs::path(lines[i].source).stem().string() + ".mp4");
        }
        std::sort(finished.begin(), finished.end());
        EXPECT_EQ(keys(tree(path(out))), finished);
        EXPECT_EQ(lines.back().status, "failed");
        EXPECT_NE(lines.back().error.find("interrupted"), std::string::npos) << lines.back().error;
        EXPECT_EQ(std::count(finished.begin(), finished.end(), fs::path(lines.back().source).stem().string() + ".mp4"), 0);

        const auto again = screenreel(command(out));
        ASSERT_EQ(again.code, kExitOk) << again.describe();
        const std::string counts = std::to_string(5 - finished.size()) + " of 5 converted, " +
                                   std::to_string(finished.size()) + " done before";
        EXPECT_NE(again.err.find(counts), std::string::npos) << again.err;
    }

    const auto whole = screenreel(command("whole"));
    ASSERT_EQ(whole.code, kExitOk) << whole.describe();
    for (int sig : {SIGTERM, SIGINT}) {
        const std::string out = path("stopped-" + std::to_string(sig));
        EXPECT_EQ(tree(out), tree(path("whole")));
        EXPECT_EQ(settled(out), settled(path("whole")));
    }
}

TEST_F(CliBatchResumeTest, ConvertsAgainOnlyWhatChangedFailedOrLostItsVideo) {
    for (int i = 0; i < 4; ++i) recording("in/" + std::to_string(i) + ".exe", 3, static_cast<std::uint32_t>(i + 1));
    const std::vector<std::string> command{"export", path("in"), "-o", path("out"), "--jobs", "2"};
    ASSERT_EQ(screenreel(command).code, kExitOk);

    // What a run after each change converts anew ("done" lines) and what it leaves ("skipped").
    struct Case {
        std::string change;
        std::function<void()> apply;
        std::vector<std::string> extra;  // options of that run
        std::set<std::string> redone;
    };
    const Case cases[] = {
        {"nothing", [] {}, {}, {}},
        {"a source rewritten", [&] { recording("in/1.exe", 3, 9); }, {}, {"1.exe"}},
        {"same size, new time", [&] {
             fs::last_write_time(path("in/2.exe"), fs::last_write_time(path("in/2.exe")) + std::chrono::seconds(5));
         }, {}, {"2.exe"}},
        {"rewritten in place, modification time set back", [&] {
             const std::string bytes = readText(path("in/0.exe"));
             const auto mtime = fs::last_write_time(path("in/0.exe"));
             std::ofstream(path("in/0.exe"), std::ios::binary | std::ios::trunc) << bytes;
             fs::last_write_time(path("in/0.exe"), mtime);
         }, {}, {"0.exe"}},
        {"a video deleted", [&] { fs::remove(path("out/3.mp4")); }, {}, {"3.exe"}},
        {"other options", [] {}, {"--crf", "30"}, {"0.exe", "1.exe", "2.exe", "3.exe"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        c.apply();
        const std::size_t before = reportLines(path("out")).size();
        auto args = command;
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto r = screenreel(args);
        ASSERT_EQ(r.code, kExitOk) << r.describe();
        const auto lines = reportLines(path("out"));
        ASSERT_EQ(lines.size(), before + 4);
        std::set<std::string> redone;
        for (std::size_t i = before; i < lines.size(); ++i) {
            const std::string name = fs::path(lines[i].source).filename().string();
            if (lines[i].status == "done") redone.insert(name);
            else EXPECT_EQ(lines[i].status, "skipped") << name;
        }
        EXPECT_EQ(redone, c.redone);
        EXPECT_EQ(keys(tree(path("out"))), (std::vector<std::string>{"0.mp4", "1.mp4", "2.mp4", "3.mp4"}));
    }
}

}  // namespace
}  // namespace sr::cli
