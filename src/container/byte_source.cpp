#include "container/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sr {

namespace {
std::string rangeText(std::int64_t offset, std::int64_t count, std::int64_t size) {
    return "read of " + std::to_string(count) + " bytes at offset " + std::to_string(offset) +
           " lies outside the file (size " + std::to_string(size) + ")";
}
bool inside(std::int64_t offset, std::int64_t count, std::int64_t size) {
    return offset >= 0 && count >= 0 && offset <= size && count <= size - offset;
}
}  // namespace

Result<Bytes> ByteSource::readBytes(std::int64_t offset, std::int64_t count) const {
    if (!inside(offset, count, size())) return makeError(rangeText(offset, count, size()));
    Bytes out(static_cast<std::size_t>(count));
    SR_TRY(readAt(offset, out));
    return out;
}

Result<std::int32_t> ByteSource::readI32(std::int64_t offset) const {
    std::uint8_t b[4];
    SR_TRY(readAt(offset, b));
    return loadI32(b);
}

Result<std::uint32_t> ByteSource::readU32(std::int64_t offset) const {
    std::uint8_t b[4];
    SR_TRY(readAt(offset, b));
    return loadU32(b);
}

MemorySource::MemorySource(Bytes bytes) : owned_(std::move(bytes)), view_(owned_) {}

MemorySource MemorySource::borrow(ByteSpan bytes) {
    MemorySource m;
    m.view_ = bytes;
    return m;
}

Result<void> MemorySource::readAt(std::int64_t offset, std::span<std::uint8_t> out) const {
    auto count = static_cast<std::int64_t>(out.size());
    if (!inside(offset, count, size())) return makeError(rangeText(offset, count, size()));
    if (count > 0) std::memcpy(out.data(), view_.data() + offset, out.size());
    return {};
}

const char* fileKindText(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

namespace {

Error notRegular(const std::string& path, mode_t mode) {
    return makeError("cannot read " + path + ": it is " + fileKindText(mode) + ", not a regular file", ErrorKind::Io);
}

}  // namespace

Result<std::unique_ptr<FileSource>> FileSource::open(const std::string& path) {
    // Whatever is not a regular file is refused by its name, before it is opened: opening a FIFO
    // waits for a writer (for ever when none comes), and opening a device can act on it (a tape
    // rewinds, a watchdog starts).
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return makeError("cannot open " + path + ": " + std::strerror(errno), ErrorKind::Io);
    if (!S_ISREG(st.st_mode)) return notRegular(path, st.st_mode);
    // The name may have been given to something else since: O_NONBLOCK keeps the open from waiting
    // on a FIFO put there, and the descriptor is checked again.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return makeError("cannot open " + path + ": " + std::strerror(errno), ErrorKind::Io);
    return adopt(fd, path);
}

Result<std::unique_ptr<FileSource>> FileSource::adopt(int fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return makeError("cannot read " + path + ": " + std::strerror(err), ErrorKind::Io);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return notRegular(path, st.st_mode);
    }
    // A regular file's reads never wait anyway; the flag goes so that the descriptor is an
    // ordinary one.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return std::unique_ptr<FileSource>(new FileSource(fd, st.st_size, path));
}

FileSource::~FileSource() { ::close(fd_); }

Result<void> FileSource::readAt(std::int64_t offset, std::span<std::uint8_t> out) const {
    auto count = static_cast<std::int64_t>(out.size());
    if (!inside(offset, count, size_)) return makeError(rangeText(offset, count, size_));
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return makeError("read error in " + path_ + ": " + std::strerror(errno), ErrorKind::Io);
        }
        if (n == 0) return makeError(path_ + " became shorter while it was read", ErrorKind::Io);
        done += static_cast<std::size_t>(n);
    }
    return {};
}

}  // namespace sr
