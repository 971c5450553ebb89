#pragma once
// The play password: its 32-bit digest, stored in the trailer of a protected recording, and the
// one check of a typed password against it that the player's dialog, SCREENREEL_PASSWORD and the
// command line all use.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "container/block_codec.h"
#include "container/container.h"

namespace sr {

inline constexpr std::size_t kMaxPasswordBytes = 20;

// How many passwords a person may type before a protected recording stays shut: the player's
// dialog gives three, and the command line and the page give as many.
inline constexpr int kPasswordTries = 3;

// Start value plus, for each of the 21 bytes of a zero-filled buffer holding the first 20 bytes of
// the password (GBK), the byte (unsigned) times its position's weight; 32-bit wrap-around.
std::uint32_t passwordDigest(std::span<const std::uint8_t> password);

// The key of a protected recording's frame blocks from the password as typed (UTF-8; the digest
// is taken over its GBK form, as the player stores it). Nothing when the text is empty or its
// digest is not `storedDigest` (ContainerInfo::accessNumber of a recording of access mode 2): the
// password is wrong. No copy of the typed text is left behind in memory that this function owned.
std::optional<BlockAccess> checkPlayPassword(std::string_view typed, std::uint32_t storedDigest);

// The key of a recording that needs no password: open ones, and scrambled ones (their number is in
// the file). Nothing for a recording protected by a play password: its key comes from
// checkPlayPassword.
std::optional<BlockAccess> accessWithoutPassword(const ContainerInfo& container);

// What `info` and the page call an access mode: "open", "scrambled", "play password" ("?" for a
// value outside the enum).
const char* accessModeName(AccessMode mode);

// The key for any recording: open and scrambled ones need no password (`typed` is ignored); a
// protected one is checked as above.
std::optional<BlockAccess> blockAccessFor(const ContainerInfo& container, std::string_view typed);

// Overwrites a buffer that held a password in a way the compiler does not leave out.
void clearSecret(void* data, std::size_t size) noexcept;

}  // namespace sr
