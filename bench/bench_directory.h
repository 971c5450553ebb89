#pragma once
// A private temporary directory for a benchmark's files, made on first use and removed at exit.

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace sr::bench {

// `name` goes into the directory's name (sr-NAME-XXXXXX); one directory per program.
inline const std::string& benchDirectory(const char* name) {
    static const std::string dir = [name] {
        std::string pattern = (std::filesystem::temp_directory_path() / ("sr-" + std::string(name) + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        std::atexit([] { std::filesystem::remove_all(dir); });
        return pattern;
    }();
    return dir;
}

}  // namespace sr::bench
