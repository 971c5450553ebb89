#pragma once
// What identifies a recording's contents wherever the file is: its size and a SHA-256 of its last
// bytes (the trailer, the section table and the last section's settings, which differ between any
// two recordings). Reading 64 KiB is cheap even for a file of gigabytes; the archive export keys its
// report with the same hash, and the players key where a recording was left with the identity.

#include <cstdint>
#include <span>
#include <string>

#include "base/result.h"
#include "container/byte_source.h"

namespace sr::platform {

inline constexpr std::int64_t kIdentityTailBytes = 64 * 1024;

// The SHA-256 of `bytes`, as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::span<const std::uint8_t> bytes);

// "SIZE-HASH": the size in decimal and the SHA-256 of the last kIdentityTailBytes (or all of a
// smaller file).
Result<std::string> recordingIdentity(const ByteSource& source);

}  // namespace sr::platform
