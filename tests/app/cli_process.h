#pragma once
// The command-line program run as a process of its own, for what a test cannot do in-process: cap
// its address space, CPU and wall-clock time (work a file's claims could buy, or a wait that never
// ends, then fails the test instead of running on), give it a terminal as standard output, or run
// it in another working directory.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace sr::cli {

struct ProcessLimits {
    rlim_t addressSpace = 0;  // bytes; 0: unlimited
    rlim_t cpuSeconds = 0;    // 0: unlimited
    // Wall-clock seconds before the child is ended by SIGALRM (0: never), for what waits without
    // using the CPU: a test of something that must not block fails instead of hanging.
    unsigned wallSeconds = 0;
};

struct ProcessOutcome {
    bool exited = false;  // false: ended by a signal (SIGXCPU past the CPU limit, SIGKILL, ...)
    int code = -1;        // the exit status when exited
    int signal = 0;
    std::string err;      // standard error

    std::string describe() const {
        return exited ? "exit " + std::to_string(code) + ", stderr: " + err
                      : "ended by signal " + std::to_string(signal) + ", stderr: " + err;
    }
};

struct ProcessOptions {
    ProcessLimits limits;
    std::string workingDirectory;  // empty: the test's own
    int stdoutFd = -1;             // -1: /dev/null
    std::string errFile;           // where standard error is caught (required)
};

// Runs `program args...`, waits for it and answers how it ended. `beforeWait` runs in the parent
// once the child is started (to drain a terminal the child writes to, say).
template <typename BeforeWait>
ProcessOutcome runProcess(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options, BeforeWait beforeWait) {
    // Everything the child needs is made before the fork: between fork and exec it only sets limits
    // and descriptors.
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return {};
    if (child == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        if (options.limits.addressSpace) {
            const rlimit as{options.limits.addressSpace, options.limits.addressSpace};
            ::setrlimit(RLIMIT_AS, &as);
        }
        if (options.limits.cpuSeconds) {
            const rlimit cpu{options.limits.cpuSeconds, options.limits.cpuSeconds + 1};
            ::setrlimit(RLIMIT_CPU, &cpu);
        }
        // A pending alarm survives exec.
        if (options.limits.wallSeconds) ::alarm(options.limits.wallSeconds);
        if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) ::_exit(126);
        const int null = ::open("/dev/null", O_RDWR);
        const int err = ::open(options.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (null < 0 || err < 0) ::_exit(126);
        ::dup2(null, STDIN_FILENO);
        ::dup2(options.stdoutFd >= 0 ? options.stdoutFd : null, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    beforeWait();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ProcessOutcome outcome;
    outcome.exited = WIFEXITED(status);
    outcome.code = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    std::ifstream f(options.errFile, std::ios::binary);
    outcome.err.assign(std::istreambuf_iterator<char>(f), {});
    return outcome;
}

inline ProcessOutcome runProcess(const std::string& program, const std::vector<std::string>& args,
                                 const ProcessOptions& options) {
    return runProcess(program, args, options, [] {});
}

}  // namespace sr::cli
