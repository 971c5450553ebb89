#include <unistd.h>

#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "app/cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    sr::cli::Io io{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1, &std::cin, sr::cli::askPasswordOnTerminal,
                   ::isatty(STDOUT_FILENO) == 1};
    try {
        return sr::cli::run(args, io);
    } catch (const std::bad_alloc&) {
        // Caught so that the stack unwinds: partial outputs and temporary files are removed by
        // their owners on the way.
        std::cerr << "screenreel: out of memory\n";
        return 1;
    }
}
