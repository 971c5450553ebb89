#pragma once
// The processes a many-recording export starts (this same program, /proc/self/exe, running one
// `export` or `sheet`), and the signals that stop the run: SIGINT, SIGTERM, SIGHUP and SIGQUIT are
// caught, passed on to every child still running, and remembered, so that the run waits for its
// children (each removes its own temporary file), reports them as interrupted and starts no more.
// A child whose parent dies (SIGKILL leaves no time to pass anything on) gets SIGTERM from the
// kernel, and so stops and cleans up as it would on Ctrl-C.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace sr::cli {

// The most children at once.
inline constexpr std::int64_t kMaxJobs = 256;

// The longest password line passed on: far below a pipe's capacity, so that writing it to a child
// can never block the run.
inline constexpr std::size_t kMaxPasswordBytes = 4096;

// How much of a child's standard error the run keeps; the rest is counted, not stored (a
// recording with a hundred thousand broken blocks can make a child say a hundred megabytes).
inline constexpr std::size_t kMaxChildMessages = 8192;

struct Child {
    pid_t pid = -1;
    int errFd = -1;  // the read end of the child's standard error (non-blocking), -1 once at its end
};

// What the run kept of a child's standard error.
struct ChildOutput {
    std::string text;         // the first kMaxChildMessages bytes
    std::uint64_t dropped = 0;  // bytes beyond those
    // Reads what is there without blocking; false once the child closed its end (the fd is closed).
    bool readFrom(int& fd);
};

// Catches the stop signals from now on.
void catchStopSignals();
// The signal that stopped the run; 0 while none has.
int stopSignal();

// Starts `/proc/self/exe args...`, its standard error caught, the password (when given) on its
// standard input, the descriptors `inherited` (opened O_CLOEXEC by the caller) left open in it;
// from now on it gets the stop signals too. Refused, starting nothing, once a stop signal came.
Result<Child> startChild(const std::vector<std::string>& args, const std::string* password,
                         const std::vector<int>& inherited = {});
// A child that has ended (waited for) gets no more signals.
void forgetChild(pid_t pid);
// The child's messages without their "screenreel: SOURCE: " lead, joined by "; ", with each
// (from, to) of `names` replaced: the child names the descriptors it was given
// (/proc/self/fd/N), the report the files they stand for.
std::string childMessages(const ChildOutput& output, const std::string& source,
                          const std::vector<std::pair<std::string, std::string>>& names = {});

}  // namespace sr::cli
