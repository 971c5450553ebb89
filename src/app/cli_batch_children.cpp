// The child processes of a many-recording export, and the signals that stop it.

#include "app/cli_batch_children.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "base/utf8_text.h"
#include "container/password.h"

namespace sr::cli {

namespace {

// The signal that stops the run, and the children to pass it on to. The handler reads the table
// only; the run changes it with the signals blocked.
volatile sig_atomic_t gStopSignal = 0;
pid_t gChildren[kMaxJobs];

void onStopSignal(int sig) {
    if (!gStopSignal) gStopSignal = sig;
    for (pid_t pid : gChildren)
        if (pid > 0) ::kill(pid, sig);
}

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, sig);
    return set;
}

}  // namespace

int stopSignal() { return gStopSignal; }

void catchStopSignals() {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: waitpid returns to look at the stop
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(sig, &sa, nullptr);
}

Result<Child> startChild(const std::vector<std::string>& args, const std::string* password) {
    std::vector<std::string> words{"screenreel"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    Child child;
    child.errFd = ::memfd_create("screenreel-job-stderr", MFD_CLOEXEC);
    if (child.errFd < 0) return makeError(std::string("cannot start an export: ") + std::strerror(errno), ErrorKind::Io);
    int in[2] = {-1, -1};
    if (password) {
        if (::pipe2(in, O_CLOEXEC) != 0) {
            ::close(child.errFd);
            return makeError(std::string("cannot start an export: ") + std::strerror(errno), ErrorKind::Io);
        }
        // A line far below the pipe's capacity: written whole before the child reads it.
        std::string line = *password + '\n';
        const bool written = ::write(in[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
        clearSecret(line.data(), line.size());
        ::close(in[1]);
        if (!written) {
            ::close(in[0]);
            ::close(child.errFd);
            return makeError("cannot pass the password to an export", ErrorKind::Io);
        }
    }
    const sigset_t stops = stopSignals();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &stops, &before);
    child.pid = ::fork();
    if (child.pid == 0) {
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(password ? in[0] : null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(child.errFd, STDERR_FILENO);
        ::execv("/proc/self/exe", argv.data());
        ::_exit(127);
    }
    const int forkError = errno;
    if (child.pid > 0)
        for (pid_t& slot : gChildren)
            if (slot <= 0) {
                slot = child.pid;
                break;
            }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (password) ::close(in[0]);
    if (child.pid < 0) {
        ::close(child.errFd);
        return makeError(std::string("cannot start an export: ") + std::strerror(forkError), ErrorKind::Io);
    }
    return child;
}

void forgetChild(pid_t pid) {
    const sigset_t stops = stopSignals();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &stops, &before);
    for (pid_t& slot : gChildren)
        if (slot == pid) slot = 0;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// The child's messages without their "screenreel: SOURCE: " lead, one after another.
std::string childMessages(int fd, const std::string& source) {
    std::string text;
    char buf[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    std::istringstream lines(text);
    std::string line, joined;
    while (std::getline(lines, line)) {
        if (line.rfind("screenreel: ", 0) == 0) line.erase(0, 12);
        if (const std::string lead = shownText(source) + ": "; line.rfind(lead, 0) == 0) line.erase(0, lead.size());
        if (line.empty()) continue;
        if (!joined.empty()) joined += "; ";
        joined += line;
    }
    return joined;
}

}  // namespace sr::cli
