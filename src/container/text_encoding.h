#pragma once
// The file's texts are GBK (the Windows ANSI code page they were written in). They are turned into
// UTF-8 once, where they are read, and typed text (the play password) goes back to GBK.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sr {

// Bytes up to the first zero byte (or all of them), decoded from GBK. Bytes that are not valid GBK
// come out as U+FFFD, so a damaged text never fails the reading of a file.
std::string gbkToUtf8(std::span<const std::uint8_t> bytes);

// UTF-8 to GBK; characters GBK lacks become '?'.
std::vector<std::uint8_t> utf8ToGbk(std::string_view text);

// The bytes before the first zero byte, or all of them when none occurs.
std::span<const std::uint8_t> untilZero(std::span<const std::uint8_t> bytes);

}  // namespace sr
