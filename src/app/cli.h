#pragma once
// The `screenreel` command-line tool: inspects player files and exports what they hold.

#include <iosfwd>
#include <string>
#include <vector>

namespace sr::cli {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitBadFile = 1;  // the file cannot be read as a player file, or the output cannot be written
inline constexpr int kExitUsage = 2;

struct Io {
    std::ostream& out;           // results
    std::ostream& err;           // errors and progress
    bool errIsTerminal = false;  // progress bars only on a terminal
};

// args excludes the program name.
int run(const std::vector<std::string>& args, Io io);

}  // namespace sr::cli
