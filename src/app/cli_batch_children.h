#pragma once
// The processes a many-recording export starts (this same program, /proc/self/exe, running one
// `export` or `sheet`), and the signals that stop the run: SIGINT, SIGTERM, SIGHUP and SIGQUIT are
// caught, passed on to every child still running, and remembered, so that the run waits for its
// children (each removes its own temporary file), reports them as interrupted and starts no more.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace sr::cli {

// The most children at once.
inline constexpr std::int64_t kMaxJobs = 256;

struct Child {
    pid_t pid = -1;
    int errFd = -1;  // a memory file holding the child's standard error
};

// Catches the stop signals from now on.
void catchStopSignals();
// The signal that stopped the run; 0 while none has.
int stopSignal();

// Starts `/proc/self/exe args...`, its standard error caught, the password (when given) on its
// standard input; from now on it gets the stop signals too.
Result<Child> startChild(const std::vector<std::string>& args, const std::string* password);
// A child that has ended (waited for) gets no more signals.
void forgetChild(pid_t pid);
// The child's messages (closing `fd`) without their "screenreel: SOURCE: " lead, joined by "; ".
std::string childMessages(int fd, const std::string& source);

}  // namespace sr::cli
