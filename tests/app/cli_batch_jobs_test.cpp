// The jobs of a many-recording export listed (`--list`) and run one at a time (`--job LINE`): by
// hand, and by GNU parallel over ssh against an sshd of the test's own on this machine. Either way
// the videos and the report equal those of one run on one machine.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "app/cli_batch.h"
#include "cli_batch_fixture.h"

namespace sr::cli {
namespace {

namespace fs = std::filesystem;

class CliBatchJobsTest : public CliBatchTest {
protected:
    // An archive with names that need quoting on their way through shells, and a file that is no
    // recording.
    void makeArchive() {
        recording("in/a b/ü lesson.exe", 3, 1);
        recording("in/it's.exe", 2, 2);
        recording("in/deep/er/c.exe", 4, 3);
        other("in/readme.txt", "not a recording");
    }
    std::vector<std::string> listJobs(const std::string& out) {
        const auto r = screenreel({"export", "--list", path("in"), "-o", path(out), "--crf", "28"});
        EXPECT_EQ(r.code, kExitOk) << r.describe();
        std::vector<std::string> lines;
        std::istringstream text(lastStdout());
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }
    void runWhole(const std::string& out) {
        const auto r = screenreel({"export", path("in"), "-o", path(out), "--crf", "28"});
        ASSERT_EQ(r.code, kExitOk) << r.describe();
    }
};

TEST_F(CliBatchJobsTest, ListedJobsRunOneByOneAsOneRunWould) {
    makeArchive();
    const auto jobs = listJobs("out");
    ASSERT_EQ(jobs.size(), 3u);
    // Listing converts nothing and makes no folder.
    EXPECT_FALSE(fs::exists(path("out")));
    std::string error;
    for (const auto& line : jobs) {
        const auto job = parseJobLine(line, error);
        ASSERT_TRUE(job.has_value()) << error;
        EXPECT_EQ(job->options, (std::vector<std::string>{"--crf", "28"}));
        EXPECT_EQ(job->report, path("out/screenreel-export.jsonl"));
    }
    // Run in reverse order: each job stands alone.
    for (auto it = jobs.rbegin(); it != jobs.rend(); ++it) {
        const auto r = screenreel({"export", "--job", *it});
        EXPECT_EQ(r.code, kExitOk) << r.describe();
    }
    runWhole("whole");
    EXPECT_EQ(tree(path("out")), tree(path("whole")));
    EXPECT_EQ(settled(path("out")), settled(path("whole")));
    // A job done already is skipped, and says so in the report.
    ASSERT_EQ(screenreel({"export", "--job", jobs.front()}).code, kExitOk);
    EXPECT_EQ(reportLines(path("out")).back().status, "skipped");
    // A job whose source is gone fails with its reason, in the exit code and the report.
    fs::remove(path("in/it's.exe"));
    for (const auto& line : jobs) {
        if (line.find("it's") == std::string::npos) continue;
        const auto r = screenreel({"export", "--job", line});
        EXPECT_EQ(r.code, kExitBadFile) << r.describe();
        EXPECT_EQ(reportLines(path("out")).back().status, "failed");
    }
}

// Finds `program` on the PATH; empty when it is not installed.
std::string onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return dir + "/" + program;
    return {};
}

int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = -1;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

bool accepting(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// An sshd of the test's own: on a free port of the loopback, with a host key and a login key made
// for the test, letting in only the current user with that key. Stopped when the object goes.
class TestSshd {
public:
    explicit TestSshd(const fs::path& dir) : dir_(dir) {}
    ~TestSshd() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // Empty on success, else what went wrong.
    std::string start(const std::string& sshd) {
        fs::create_directories(dir_);
        for (const char* key : {"host_key", "id"}) {
            const std::string command = "ssh-keygen -q -t ed25519 -N '' -f '" + (dir_ / key).string() + "'";
            if (std::system(command.c_str()) != 0) return "ssh-keygen failed";
        }
        fs::copy_file(dir_ / "id.pub", dir_ / "authorized_keys");
        const passwd* me = ::getpwuid(::getuid());
        if (!me) return "no user name";
        user_ = me->pw_name;
        port_ = freePort();
        std::ofstream(dir_ / "sshd_config") << "Port " << port_ << "\nListenAddress 127.0.0.1\n"
                                            << "HostKey " << (dir_ / "host_key").string() << "\n"
                                            << "AuthorizedKeysFile " << (dir_ / "authorized_keys").string() << "\n"
                                            << "PidFile " << (dir_ / "sshd.pid").string() << "\n"
                                            << "AllowUsers " << user_ << "\n"
                                            << "StrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                                               "KbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n";
        std::ofstream(dir_ / "ssh_config") << "Host *\n  IdentityFile " << (dir_ / "id").string()
                                           << "\n  IdentitiesOnly yes\n  UserKnownHostsFile "
                                           << (dir_ / "known_hosts").string()
                                           << "\n  StrictHostKeyChecking accept-new\n  BatchMode yes\n  LogLevel ERROR\n";
        // sshd run by root insists on its privilege separation directory (made by the service on a
        // booted system).
        if (::getuid() == 0) fs::create_directories("/run/sshd");
        std::vector<std::string> words{sshd, "-D", "-e", "-f", (dir_ / "sshd_config").string()};
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (dir_ / "sshd.log").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int spawned = ::posix_spawn(&pid_, sshd.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return "cannot start sshd";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!accepting(port_)) {
            if (std::chrono::steady_clock::now() > deadline) return "sshd does not answer";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }
    // A line of a --sshloginfile: the ssh command with its options, and the login.
    std::string sshLogin(int cpus) const {
        return std::to_string(cpus) + "/ssh -F " + (dir_ / "ssh_config").string() + " -p " + std::to_string(port_) + " " +
               user_ + "@127.0.0.1";
    }
    std::string log() const {
        std::ifstream f(dir_ / "sshd.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

private:
    fs::path dir_;
    pid_t pid_ = -1;
    int port_ = -1;
    std::string user_;
};

TEST_F(CliBatchJobsTest, GnuParallelOverSshConvertsTheArchiveAsOneMachineWould) {
    const std::string sshd = fs::exists("/usr/sbin/sshd") ? "/usr/sbin/sshd" : onPath("sshd");
    if (sshd.empty()) GTEST_SKIP() << "sshd is not installed (Debian's openssh-server; scripts/install-deps.sh)";
    if (onPath("parallel").empty()) GTEST_SKIP() << "GNU parallel is not installed (Debian's parallel; scripts/install-deps.sh)";
    if (onPath("ssh").empty() || onPath("ssh-keygen").empty())
        GTEST_SKIP() << "the ssh client is not installed (Debian's openssh-client)";
    TestSshd server(dir_ / "ssh");
    const std::string problem = server.start(sshd);
    ASSERT_EQ(problem, "") << server.log();

    makeArchive();
    const auto jobs = listJobs("out");
    ASSERT_EQ(jobs.size(), 3u);
    {
        std::ofstream list(path("jobs.jsonl"));
        for (const auto& line : jobs) list << line << '\n';
        // Two "machines": both logins reach this one.
        std::ofstream(path("sshlogins")) << server.sshLogin(1) << '\n' << server.sshLogin(2) << '\n';
    }
    // As the README shows it; parallel keeps its own files under the test's HOME.
    const std::string command = "HOME='" + path("home") + "' parallel --will-cite --sshloginfile '" + path("sshlogins") +
                                "' --joblog '" + path("joblog") + "' --resume '" + SR_CLI_BINARY +
                                "' export --job {} :::: '" + path("jobs.jsonl") + "'";
    fs::create_directories(path("home"));
    auto run = runProcess("/bin/sh", {"-c", command}, ProcessOptions{{}, {}, -1, path("parallel.err")});
    ASSERT_TRUE(run.exited && run.code == 0) << run.describe() << "\nsshd: " << server.log();
    // The jobs went through the server, not round it.
    EXPECT_NE(server.log().find("Accepted publickey"), std::string::npos) << server.log();

    runWhole("whole");
    EXPECT_EQ(tree(path("out")), tree(path("whole")));
    EXPECT_EQ(settled(path("out")), settled(path("whole")));

    // Run again with --resume: the job log says every job is done, and parallel starts none.
    const std::size_t lines = reportLines(path("out")).size();
    run = runProcess("/bin/sh", {"-c", command}, ProcessOptions{{}, {}, -1, path("parallel.err")});
    ASSERT_TRUE(run.exited && run.code == 0) << run.describe();
    EXPECT_EQ(reportLines(path("out")).size(), lines);
}

}  // namespace
}  // namespace sr::cli
