#pragma once
// An output file written under a temporary name beside its target and renamed into place only when
// complete, so that a failure or an interruption never leaves a half-written file under the name
// the user asked for.

#include <cstdio>
#include <span>
#include <string>

#include "container/result.h"

namespace sr::cli {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    Result<void> open(const std::string& path);
    Result<void> write(std::span<const std::uint8_t> bytes);
    Result<void> commit();  // flush, close, rename

    const std::string& temporaryPath() const { return tempPath_; }

private:
    std::string path_;
    std::string tempPath_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

}  // namespace sr::cli
