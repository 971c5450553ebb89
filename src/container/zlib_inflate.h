#pragma once
// One-shot inflation of a zlib stream (RFC 1950) into a buffer of fixed size, with the outcome of
// zlib's `uncompress` into that buffer: success only when the stream ends properly (Adler-32
// included) and its content fits; bytes after the stream's end are ignored.

#include <cstdint>
#include <span>

#include "container/byte_source.h"
#include "container/result.h"

namespace sr {

// Returns the number of bytes produced. Every failure is an Inflate error naming the cause.
Result<std::size_t> inflateZlib(ByteSpan stream, std::span<std::uint8_t> out);

}  // namespace sr
