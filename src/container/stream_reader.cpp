/*
 * Serves sequential reads from a window of a source through one 64 KiB buffer. A read is checked
 * against the window first; then it is copied from the buffer, which fill reloads when needed, or
 * taken straight from the source when large. Seeking and skipping change only the position, so
 * buffered bytes stay usable after a move.
 */
#include "container/stream_reader.h"

#include <algorithm>
#include <cstring>

namespace sr {

// Clamps the window to the source; one that starts past the source's end becomes empty. Only a
// pointer is kept, so the source must outlive the reader.
StreamReader::StreamReader(const ByteSource& source, std::int64_t begin, std::int64_t limit)
    : source_(&source), begin_(std::max<std::int64_t>(0, begin)), limit_(std::min(limit, source.size())), pos_(begin_) {
    if (limit_ < begin_) limit_ = begin_;
}

std::string StreamReader::describeShortRead(std::int64_t want, const char* what) const {
    return std::string(what) + ": " + std::to_string(want) + " bytes at offset " + std::to_string(pos_) +
           " run past the end of the data at " + std::to_string(limit_);
}

Result<void> StreamReader::seek(std::int64_t offset) {
    if (offset < begin_ || offset > limit_)
        return makeError("position " + std::to_string(offset) + " lies outside the data range " + std::to_string(begin_) +
                         ".." + std::to_string(limit_));
    pos_ = offset;
    return {};
}

Result<void> StreamReader::skip(std::int64_t count) {
    if (count < 0 || count > remaining()) return makeError(describeShortRead(count, "skip"));
    pos_ += count;
    return {};
}

Result<void> StreamReader::fill(std::int64_t want) {
    // Refill so that [pos_, pos_ + want) is buffered; want <= kBufferSize.
    std::int64_t len = std::min(kBufferSize, limit_ - pos_);
    if (buf_.size() < static_cast<std::size_t>(kBufferSize)) buf_.resize(kBufferSize);
    SR_TRY(source_->readAt(pos_, std::span<std::uint8_t>(buf_.data(), static_cast<std::size_t>(len))));
    bufStart_ = pos_;
    bufLen_ = len;
    (void)want;
    return {};
}

Result<void> StreamReader::read(std::span<std::uint8_t> out) {
    auto count = static_cast<std::int64_t>(out.size());
    if (count > remaining()) return makeError(describeShortRead(count, "read"));
    if (count == 0) return {};
    // The whole request must be in the buffer; if only its first part is, the data is read again
    // from pos_ on.
    bool buffered = pos_ >= bufStart_ && pos_ + count <= bufStart_ + bufLen_;
    if (!buffered) {
        // At most 32768 bytes go through the buffer, and the test against remaining() ensures that
        // fill can load that many.
        if (count > kBufferSize / 2) {
            // Large reads go straight to the source.
            SR_TRY(source_->readAt(pos_, out));
            pos_ += count;
            return {};
        }
        SR_TRY(fill(count));
    }
    std::memcpy(out.data(), buf_.data() + (pos_ - bufStart_), out.size());
    pos_ += count;
    return {};
}

Result<Bytes> StreamReader::readBytes(std::int64_t count) {
    // Tested before the allocation, so a negative or oversized count never sizes a buffer.
    if (count < 0 || count > remaining()) return makeError(describeShortRead(count, "read"));
    Bytes out(static_cast<std::size_t>(count));
    SR_TRY(read(out));
    return out;
}

Result<std::int32_t> StreamReader::readI32() {
    std::uint8_t b[4];
    SR_TRY(read(b));
    return loadI32(b);
}

}  // namespace sr
