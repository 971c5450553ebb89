// The child processes of a many-recording export, and the signals that stop it.

#include "app/cli_batch_children.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "app/cli_batch_names.h"
#include "base/utf8_text.h"
#include "container/password.h"

namespace sr::cli {

namespace {

// The signal that stops the run, and the children to pass it on to. The handler reads the table
// only; the run changes it with the signals blocked.
volatile sig_atomic_t gStopSignal = 0;
pid_t gChildren[kMaxJobs];

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void onStopSignal(int sig) {
    if (!gStopSignal) gStopSignal = sig;
    for (pid_t pid : gChildren)
        if (pid > 0) ::kill(pid, sig);
}

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kStopSignals) sigaddset(&set, sig);
    return set;
}

Error cannotStart(int err) { return makeError(std::string("cannot start an export: ") + std::strerror(err), ErrorKind::Io); }

}  // namespace

int stopSignal() { return gStopSignal; }

void catchStopSignals() {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: poll and waitpid return to look at the stop
    for (int sig : kStopSignals) ::sigaction(sig, &sa, nullptr);
}

bool ChildOutput::readFrom(int& fd) {
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            const std::size_t room = kMaxChildMessages - std::min(text.size(), kMaxChildMessages);
            const std::size_t keep = std::min(room, static_cast<std::size_t>(n));
            text.append(buf, keep);
            dropped += static_cast<std::uint64_t>(n) - keep;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        ::close(fd);
        fd = -1;
        return false;
    }
}

Result<Child> startChild(const std::vector<std::string>& args, const std::string* password,
                         const std::vector<int>& inherited) {
    if (password && password->size() > kMaxPasswordBytes) return makeError("the password is too long", ErrorKind::Io);
    std::vector<std::string> words{"screenreel"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    Child child;
    int err[2] = {-1, -1};
    if (::pipe2(err, O_CLOEXEC) != 0) return cannotStart(errno);
    int in[2] = {-1, -1};
    if (password && ::pipe2(in, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(err[0]);
        ::close(err[1]);
        return cannotStart(e);
    }
    const pid_t parent = ::getpid();
    const sigset_t stops = stopSignals();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &stops, &before);
    // Looked at again with the signals held: a stop that came while this job was being prepared
    // starts nothing, and one that comes from here on finds the child in the table.
    const bool stopped = gStopSignal != 0;
    child.pid = stopped ? -1 : ::fork();
    if (child.pid == 0) {
        // The run's handler must not act in the child before it becomes the export: a stop signal
        // now ends it, as it would end the export.
        for (int sig : kStopSignals) ::signal(sig, SIG_DFL);
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);  // the run died before the line above
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(password ? in[0] : null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        for (int fd : inherited) ::fcntl(fd, F_SETFD, 0);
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
    ::close(err[1]);
    if (password) ::close(in[0]);
    if (child.pid < 0) {
        ::close(err[0]);
        if (password) ::close(in[1]);
        if (stopped) return makeError(std::string("interrupted by ") + ::sigabbrev_np(gStopSignal), ErrorKind::Io);
        return cannotStart(forkError);
    }
    if (password) {
        // Written once the child exists; a line this short fits the pipe whole, so this never
        // waits for the child to read it.
        std::string line = *password + '\n';
        const bool written = ::write(in[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
        clearSecret(line.data(), line.size());
        ::close(in[1]);
        if (!written) {
            // The child reads no password and fails by itself; the run says why.
            ::close(err[0]);
            ::kill(child.pid, SIGTERM);
            return makeError("cannot pass the password to an export", ErrorKind::Io);
        }
    }
    ::fcntl(err[0], F_SETFL, O_NONBLOCK);
    child.errFd = err[0];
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

std::string childMessages(const ChildOutput& output, const std::string& source,
                          const std::vector<std::pair<std::string, std::string>>& names) {
    std::istringstream lines(output.text);
    std::string line, joined;
    std::vector<std::string> leads{shownText(source) + ": ", shownName(source) + ": "};
    for (const auto& [from, to] : names) leads.push_back(from + ": ");
    while (std::getline(lines, line)) {
        if (line.rfind("screenreel: ", 0) == 0) line.erase(0, 12);
        for (const std::string& lead : leads)
            if (line.rfind(lead, 0) == 0) {
                line.erase(0, lead.size());
                break;
            }
        for (const auto& [from, to] : names)
            for (std::size_t at = 0; (at = line.find(from, at)) != std::string::npos; at += to.size())
                line.replace(at, from.size(), to);
        if (line.empty()) continue;
        if (!joined.empty()) joined += "; ";
        joined += line;
    }
    if (output.dropped) joined += "... (" + std::to_string(output.dropped) + " more bytes)";
    return joined;
}

}  // namespace sr::cli
