#pragma once
// One-shot inflation of a zlib stream (RFC 1950) into a buffer of fixed size, with the outcome of
// zlib's `uncompress` into that buffer: success only when the stream ends properly (Adler-32
// included) and its content fits; bytes after the stream's end are ignored.
//
// zlib decides what the outcome is. A fast inflater that follows zlib's rules reads the stream
// first, about twice as fast as zlib; whenever it does not succeed, zlib itself inflates the
// stream and gives the outcome (see zlib_inflate.cpp for why the two agree).

#include <cstdint>
#include <span>

#include "base/result.h"
#include "container/byte_source.h"

namespace sr {

// Which inflater gave a result: the fast one, or zlib.
enum class InflatePath { Fast, Zlib };

// Returns the number of bytes produced. Every failure is an Inflate error naming the cause, as zlib
// tells it. `path`, when given, receives the inflater that decided.
Result<std::size_t> inflateZlib(ByteSpan stream, std::span<std::uint8_t> out, InflatePath* path = nullptr);

// zlib alone, for comparison.
Result<std::size_t> inflateZlibReference(ByteSpan stream, std::span<std::uint8_t> out);

}  // namespace sr
