#pragma once
// Sequential, buffered reading of a window [begin, limit) of a ByteSource: the frame stream and the
// sound block are read through it. Reads never leave the window; a read that would is an error and
// leaves the position unchanged.

#include <cstdint>
#include <span>
#include <string>

#include "container/byte_source.h"

namespace sr {

class StreamReader {
public:
    StreamReader(const ByteSource& source, std::int64_t begin, std::int64_t limit);

    std::int64_t position() const { return pos_; }
    std::int64_t begin() const { return begin_; }
    std::int64_t limit() const { return limit_; }
    std::int64_t remaining() const { return limit_ - pos_; }

    // Moves to an absolute file offset inside [begin, limit].
    Result<void> seek(std::int64_t offset);
    Result<void> skip(std::int64_t count);

    Result<void> read(std::span<std::uint8_t> out);
    Result<Bytes> readBytes(std::int64_t count);
    Result<std::int32_t> readI32();

    // `what` names the item for error texts ("block size of frame 12").
    std::string describeShortRead(std::int64_t want, const char* what) const;

private:
    Result<void> fill(std::int64_t want);

    const ByteSource* source_;
    std::int64_t begin_;
    std::int64_t limit_;
    std::int64_t pos_;
    // Buffered bytes cover the file range [bufStart_, bufStart_ + bufLen_).
    static constexpr std::int64_t kBufferSize = 64 * 1024;
    Bytes buf_;
    std::int64_t bufStart_ = 0;
    std::int64_t bufLen_ = 0;
};

}  // namespace sr
