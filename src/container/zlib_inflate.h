#pragma once
// One-shot inflation of a zlib stream (RFC 1950) into a buffer of fixed size, with the outcome of
// zlib's `uncompress` into that buffer: success only when the stream ends properly (Adler-32
// included) and its content fits; bytes after the stream's end are ignored.
//
// zlib decides what the outcome is. Streams whose every construct zlib and libdeflate read alike
// are inflated by libdeflate, several times faster; every other stream, and every stream
// libdeflate refuses, is inflated by zlib itself (see zlib_inflate.cpp for why the two agree).

#include <cstdint>
#include <span>

#include "container/byte_source.h"
#include "container/result.h"

namespace sr {

// Which inflater gave a result: the fast one, or zlib.
enum class InflatePath { Fast, Zlib };

// Returns the number of bytes produced. Every failure is an Inflate error naming the cause, as zlib
// tells it. `path`, when given, receives the inflater that decided.
Result<std::size_t> inflateZlib(ByteSpan stream, std::span<std::uint8_t> out, InflatePath* path = nullptr);

// zlib alone, for comparison.
Result<std::size_t> inflateZlibReference(ByteSpan stream, std::span<std::uint8_t> out);

// True when the stream holds none of the constructs that libdeflate accepts and zlib refuses. The
// zlib header and every block header are checked as zlib checks them, and the symbols of every
// block that could hold such a construct are decoded: fixed-code blocks, blocks with a one-bit or
// an empty code, and every block before the last (to find where the next one begins). What
// depends on the content (distances, its length, the Adler-32, a stream cut short inside the last
// block) is left to the inflater; both judge it alike.
bool zlibStreamIsPlain(ByteSpan stream);

}  // namespace sr
