#pragma once
// GBK (code page 936) without iconv, from tables generated at build time out of the system's own
// converter (cp936_table_gen). Used where the C library has no CP936 (the WebAssembly build); it
// gives the same results as glibc's iconv driven the way text_encoding.cpp drives it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace sr::cp936 {

// GBK bytes to UTF-8. Each byte that does not start a valid character becomes U+FFFD and decoding
// goes on with the next byte.
std::string toUtf8(std::span<const std::uint8_t> bytes);

// UTF-8 to GBK bytes. Each character GBK lacks, and each malformed UTF-8 sequence (its lead byte and
// the continuation bytes after it), becomes '?'.
std::string fromUtf8(std::string_view text);

}  // namespace sr::cp936
