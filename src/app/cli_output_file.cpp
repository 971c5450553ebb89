#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include "app/output_file.h"
#include "container/byte_source.h"
#include "platform/exit_cleanup.h"

namespace sr::cli {

namespace {

Error cannotWrite(const std::string& target, const std::string& why) {
    return makeError("cannot write " + target + ": " + why, ErrorKind::Io);
}

std::string randomSuffix() {
    std::uint32_t r = 0;
    if (::getrandom(&r, sizeof r, 0) != sizeof r) r = static_cast<std::uint32_t>(::getpid()) * 2654435761u ^ ::time(nullptr);
    char buf[16];
    std::snprintf(buf, sizeof buf, "-%08x", r);
    return buf;
}

// `path` with `suffix` added to its file name, the name first shortened as far as needed to keep
// the whole within the longest name the folder's file system takes (a target's own name may
// already be that long): a shortened name is still beside the target, and cut at the start of a
// UTF-8 character so that it shows as text.
std::string withSuffix(const std::string& path, const std::string& suffix) {
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t longest = limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
    std::size_t nameLength = path.size() - nameStart;
    if (nameLength + suffix.size() <= longest) return path + suffix;
    nameLength = longest > suffix.size() ? longest - suffix.size() : 0;
    while (nameLength > 0 && (static_cast<unsigned char>(path[nameStart + nameLength]) & 0xC0) == 0x80) --nameLength;
    return path.substr(0, nameStart + nameLength) + suffix;
}

}  // namespace

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

OutputFile::~OutputFile() { discard(); }

OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_(std::move(other.target_)),
      tempPath_(std::move(other.tempPath_)),
      fd_(std::exchange(other.fd_, -1)),
      cleanupSlot_(std::exchange(other.cleanupSlot_, -1)) {
    other.tempPath_.clear();
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        discard();
        target_ = std::move(other.target_);
        tempPath_ = std::exchange(other.tempPath_, {});
        fd_ = std::exchange(other.fd_, -1);
        cleanupSlot_ = std::exchange(other.cleanupSlot_, -1);
    }
    return *this;
}

void OutputFile::discard() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
    platform::exit_cleanup::unregister(cleanupSlot_);
    cleanupSlot_ = -1;
}

Result<OutputFile> OutputFile::create(const std::string& target, const std::optional<FileIdentity>& input,
                                      const std::string& temporaryName) {
    // Found now rather than when the finished file is renamed into place. Only a regular file is
    // ever replaced: the rename would put a regular file in place of a FIFO, a device (as root,
    // -o /dev/null would replace the system's /dev/null) or a socket that someone reads.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return cannotWrite(target, "it is a directory");
        if (!S_ISREG(st.st_mode))
            return cannotWrite(target, std::string("it is ") + fileKindText(st.st_mode) + ", not a regular file");
        if (input && FileIdentity{st.st_dev, st.st_ino} == *input)
            return cannotWrite(target, "it is the input file");
    }
    OutputFile out;
    out.target_ = target;
    const std::string stem = temporaryName.empty() ? target : temporaryName;
    const std::string firstSuffix = temporaryName.empty() ? ".part" + std::to_string(::getpid()) : "";
    std::string candidate = withSuffix(stem, firstSuffix);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The file and its removal by the signal handlers come into being together: no signal
        // between them leaves the file behind.
        sigset_t endings, before;
        sigemptyset(&endings);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&endings, sig);
        ::pthread_sigmask(SIG_BLOCK, &endings, &before);
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        const int err = errno;
        if (fd >= 0) out.cleanupSlot_ = platform::exit_cleanup::registerPath(candidate, false);
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (fd >= 0) {
            out.fd_ = fd;
            out.tempPath_ = candidate;
            return out;
        }
        // Something else stands under that name (a file left behind, or one planted there): never
        // touch it; try another name.
        if (err != EEXIST && err != ELOOP) return cannotWrite(target, std::strerror(err));
        candidate = withSuffix(stem, firstSuffix + randomSuffix());
    }
    return cannotWrite(target, "no free temporary name beside it");
}

Result<void> OutputFile::write(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return cannotWrite(target_, std::strerror(errno));
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

Result<void> OutputFile::commit() {
    if (fd_ < 0) return cannotWrite(target_, "the file is not open");
    const bool synced = ::fsync(fd_) == 0;
    const int syncError = errno;
    const bool closed = ::close(fd_) == 0;
    const int closeError = errno;
    fd_ = -1;
    if (!synced) return cannotWrite(target_, std::strerror(syncError));
    if (!closed) return cannotWrite(target_, std::strerror(closeError));
    if (::rename(tempPath_.c_str(), target_.c_str()) != 0) return cannotWrite(target_, std::strerror(errno));
    tempPath_.clear();
    platform::exit_cleanup::unregister(cleanupSlot_);
    cleanupSlot_ = -1;
    return {};
}

}  // namespace sr::cli
