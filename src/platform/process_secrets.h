#pragma once
// Keeping a secret (a play password) inside the process: out of core dumps and out of the
// environment that child processes inherit.

#include <optional>
#include <string>

namespace sr::platform {

// Asks the system not to write a core dump of this process from now on: the core size limit goes
// to 0 and the process is no longer dumpable (which also keeps other processes of the same user
// from attaching to it). Called before a password is read; it stays in force until the end.
void forbidCoreDumps();

// The value of environment variable `name`, removed from the environment (so that no program
// started later inherits it) with its bytes overwritten; nothing when it is unset.
std::optional<std::string> takeFromEnvironment(const char* name);

}  // namespace sr::platform
