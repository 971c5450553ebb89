#include "platform/process_secrets.h"

#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdlib>

namespace sr::platform {

void forbidCoreDumps() {
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

std::optional<std::string> takeFromEnvironment(const char* name) {
    char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    std::string taken(value);
    // The variable's bytes live in the environment block; unsetenv only drops the pointer to them.
    ::explicit_bzero(value, taken.size());
    ::unsetenv(name);
    return taken;
}

}  // namespace sr::platform
