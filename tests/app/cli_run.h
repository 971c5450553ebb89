#pragma once
// The command-line tool run inside the test's own process, with its outputs caught.

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/cli.h"

namespace sr::cli {

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

// `input` is standard input (for --password-stdin); `prompt` stands for the terminal's password
// prompt (none: a prompt gets no answer).
inline Outcome runCli(const std::vector<std::string>& args, const std::string& input = "", PasswordPrompt prompt = {}) {
    std::ostringstream out, err;
    std::istringstream in(input);
    Io io{out, err, false, &in, std::move(prompt)};
    const int code = run(args, io);
    return {code, out.str(), err.str()};
}

}  // namespace sr::cli
