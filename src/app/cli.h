#pragma once
// The `screenreel` command-line tool: inspects player files and exports what they hold.

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace sr::cli {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitBadFile = 1;  // the file cannot be read as a player file, or the output cannot be written
inline constexpr int kExitUsage = 2;

// Asks for a password on the terminal without echo; nullopt when there is no terminal or the user
// gave up (end of input).
using PasswordPrompt = std::function<std::optional<std::string>(const std::string& prompt)>;

struct Io {
    std::ostream& out;           // results
    std::ostream& err;           // errors and progress
    bool errIsTerminal = false;  // progress bars only on a terminal
    std::istream* in = nullptr;  // standard input, for --password-stdin
    PasswordPrompt askPassword;  // the terminal prompt
    bool outIsTerminal = false;  // `-o -` refuses to write a file's bytes to a terminal
};

// The real terminal prompt (reads /dev/tty with echo off).
std::optional<std::string> askPasswordOnTerminal(const std::string& prompt);

// args excludes the program name.
int run(const std::vector<std::string>& args, Io io);

}  // namespace sr::cli
