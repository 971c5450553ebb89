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

// How many bytes of a file's text a message quotes.
inline constexpr std::size_t kQuotedTextBytes = 40;

// A text from the file as an error message quotes it: in double quotes, printable ASCII as it is,
// every other byte (controls, DEL, the bytes of GBK characters) as \xNN and the quote and the
// backslash as \" and \\; after `maxBytes` bytes of the text, "..." follows the closing quote.
// The result is short printable ASCII, which no terminal takes for commands, and a line of any
// length cannot make a message long. (Widgets must still show it as plain text: "<h1>" is ASCII.)
std::string quotedFileText(std::string_view bytes, std::size_t maxBytes = kQuotedTextBytes);

}  // namespace sr
