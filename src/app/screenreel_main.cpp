#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "app/cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    sr::cli::Io io{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1, &std::cin, sr::cli::askPasswordOnTerminal};
    return sr::cli::run(args, io);
}
