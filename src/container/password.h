#pragma once
// The play password's 32-bit digest, stored in the trailer of a protected recording.

#include <cstdint>
#include <span>

namespace sr {

inline constexpr std::size_t kMaxPasswordBytes = 20;

// Start value plus, for each of the 21 bytes of a zero-filled buffer holding the first 20 bytes of
// the password (GBK), the byte (unsigned) times its position's weight; 32-bit wrap-around.
std::uint32_t passwordDigest(std::span<const std::uint8_t> password);

}  // namespace sr
