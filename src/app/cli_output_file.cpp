#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/output_file.h"

namespace sr::cli {

OutputFile::~OutputFile() {
    if (file_) std::fclose(file_);
    if (!committed_ && !tempPath_.empty()) std::remove(tempPath_.c_str());
}

Result<void> OutputFile::open(const std::string& path) {
    path_ = path;
    tempPath_ = path + ".part" + std::to_string(::getpid());
    file_ = std::fopen(tempPath_.c_str(), "wbx");
    if (!file_) {
        std::string why = std::strerror(errno);
        tempPath_.clear();
        return makeError("cannot write " + path + ": " + why, ErrorKind::Io);
    }
    return {};
}

Result<void> OutputFile::write(std::span<const std::uint8_t> bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        return makeError("cannot write " + path_ + ": " + std::strerror(errno), ErrorKind::Io);
    return {};
}

Result<void> OutputFile::commit() {
    bool ok = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
    int err = errno;
    ok = (std::fclose(file_) == 0) && ok;
    file_ = nullptr;
    if (!ok) return makeError("cannot write " + path_ + ": " + std::strerror(err ? err : EIO), ErrorKind::Io);
    if (std::rename(tempPath_.c_str(), path_.c_str()) != 0)
        return makeError("cannot write " + path_ + ": " + std::strerror(errno), ErrorKind::Io);
    committed_ = true;
    return {};
}

}  // namespace sr::cli
