#pragma once
// Random access to the bytes of a player file, bounded: every read asks whether the bytes exist
// first and fails with a clear error otherwise.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"

namespace sr {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::int64_t size() const = 0;
    // Fills `out` with the bytes at [offset, offset + out.size()). Fails, reading nothing, when any
    // of them lies outside the source.
    virtual Result<void> readAt(std::int64_t offset, std::span<std::uint8_t> out) const = 0;

    Result<Bytes> readBytes(std::int64_t offset, std::int64_t count) const;
    Result<std::int32_t> readI32(std::int64_t offset) const;
    Result<std::uint32_t> readU32(std::int64_t offset) const;
};

// Bytes held in memory (tests, fuzzers, files built by the writer). Keeps its own copy unless
// constructed from a span with `borrow`.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(Bytes bytes);
    static MemorySource borrow(ByteSpan bytes);

    std::int64_t size() const override { return static_cast<std::int64_t>(view_.size()); }
    Result<void> readAt(std::int64_t offset, std::span<std::uint8_t> out) const override;
    ByteSpan bytes() const { return view_; }

private:
    MemorySource() = default;
    Bytes owned_;
    ByteSpan view_;
};

// A file on disk, read with pread; the size is taken once at open.
class FileSource final : public ByteSource {
public:
    // Opens a regular file and nothing else: a FIFO, a device, a socket or a directory is refused
    // at once with an error (ErrorKind::Io) that says what it is, never waited on.
    static Result<std::unique_ptr<FileSource>> open(const std::string& path);
    // Takes `fd`, already open on `path` (with O_NONBLOCK, so that opening a FIFO put in a file's
    // place did not wait): refused, and closed, unless it is a regular file; the flag is cleared.
    static Result<std::unique_ptr<FileSource>> adopt(int fd, const std::string& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::int64_t size() const override { return size_; }
    Result<void> readAt(std::int64_t offset, std::span<std::uint8_t> out) const override;
    const std::string& path() const { return path_; }

private:
    FileSource(int fd, std::int64_t size, std::string path) : fd_(fd), size_(size), path_(std::move(path)) {}
    int fd_;
    std::int64_t size_;
    std::string path_;
};

// What stands under a name that is not a regular file, for messages: "a directory", "a FIFO (named
// pipe)", "a character device", "a block device", "a socket" or "a special file".
const char* fileKindText(mode_t mode);

// Little-endian decoding of bytes already in memory.
inline std::int32_t loadI32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                     (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24));
}
inline std::uint32_t loadU32(const std::uint8_t* p) { return static_cast<std::uint32_t>(loadI32(p)); }
inline std::uint16_t loadU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace sr
