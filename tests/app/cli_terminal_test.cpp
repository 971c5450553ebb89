// The password prompt on a terminal (a pseudo-terminal here): echo is off while it waits and comes
// back however the prompt ends, also when a signal ends the process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "app/cli.h"

namespace sr::cli {
namespace {

bool echoOn(int fd) {
    termios t{};
    return ::tcgetattr(fd, &t) == 0 && (t.c_lflag & ECHO) != 0;
}

// Reads from the terminal's master side until `text` has appeared (or the other side is gone).
bool waitFor(int master, const std::string& text) {
    std::string seen;
    char buf[256];
    while (seen.find(text) == std::string::npos) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, static_cast<std::size_t>(n));
    }
    return true;
}

struct Terminal {
    int master = -1;
    int slave = -1;  // kept open by the test, to read the settings after the child has gone
    std::string slaveName;

    Terminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        slaveName = ::ptsname(master);
        slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    }
    ~Terminal() {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
};

// A child with the terminal as its controlling terminal, asking for a password on it.
pid_t askInChild(const Terminal& t) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::setsid();
    const int fd = ::open(t.slaveName.c_str(), O_RDWR);  // becomes the controlling terminal
    if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0) ::_exit(3);
    const auto typed = askPasswordOnTerminal("Password: ");
    ::_exit(typed && *typed == "s3cret" ? 0 : 1);
}

TEST(PasswordPrompt, EchoComesBackWhenTheAnswerIsGiven) {
    Terminal t;
    ASSERT_GE(t.slave, 0);
    ASSERT_TRUE(echoOn(t.slave));
    const pid_t child = askInChild(t);
    ASSERT_GE(child, 0);
    ASSERT_TRUE(waitFor(t.master, "Password: "));
    for (int i = 0; i < 1000 && echoOn(t.slave); ++i) ::usleep(1000);
    EXPECT_FALSE(echoOn(t.slave)) << "the password is typed without echo";
    ASSERT_EQ(::write(t.master, "s3cret\n", 7), 7);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(echoOn(t.slave));
}

TEST(PasswordPrompt, EchoComesBackWhenASignalEndsThePrompt) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sigabbrev_np(sig));
        Terminal t;
        ASSERT_GE(t.slave, 0);
        const pid_t child = askInChild(t);
        ASSERT_GE(child, 0);
        ASSERT_TRUE(waitFor(t.master, "Password: "));
        // The prompt has been written; echo goes off right after. Wait for that.
        for (int i = 0; i < 1000 && echoOn(t.slave); ++i) ::usleep(1000);
        ASSERT_FALSE(echoOn(t.slave));
        ASSERT_EQ(::kill(child, sig), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_TRUE(echoOn(t.slave));
    }
}

}  // namespace
}  // namespace sr::cli
