/*
 * Turns a typed password, or the recording's own access mode, into the key for its frame blocks.
 * blockAccessFor picks the path: a protected recording goes through checkPlayPassword, which
 * compares the passwordDigest of the GBK text with the stored one, and the other modes go through
 * accessWithoutPassword. The buffers here that held the password are overwritten with clearSecret
 * before they are released.
 */
#include "container/password.h"

#include <string.h>

#include <algorithm>
#include <array>

#include "container/format_keys.h"
#include "container/text_encoding.h"

namespace sr {

std::uint32_t passwordDigest(std::span<const std::uint8_t> password) {
    // The player copies the edit's text (a C string) into a zero-filled 21-byte buffer and sums over
    // all 21 positions; the last one is always zero.
    std::array<std::uint8_t, kMaxPasswordBytes + 1> buffer{};
    auto text = untilZero(password);
    // Of a 25-byte password only the first 20 bytes count; a shorter one adds nothing for the
    // positions left at zero.
    std::copy_n(text.begin(), std::min(text.size(), kMaxPasswordBytes), buffer.begin());

    const FormatKeys& keys = FormatKeys::current();
    std::uint32_t digest = keys.digestStart;
    for (std::size_t i = 0; i < buffer.size(); ++i) digest += static_cast<std::uint32_t>(buffer[i]) * keys.digestWeights[i];
    clearSecret(buffer.data(), buffer.size());
    return digest;
}

std::optional<BlockAccess> checkPlayPassword(std::string_view typed, std::uint32_t storedDigest) {
    if (typed.empty()) return std::nullopt;
    std::vector<std::uint8_t> gbk = utf8ToGbk(typed);
    std::optional<BlockAccess> access;
    // The key is built from gbk, so this has to come before the clearing below, which runs on a
    // match and a mismatch alike.
    if (!gbk.empty() && passwordDigest(gbk) == storedDigest) access = BlockAccess::password(gbk);
    clearSecret(gbk.data(), gbk.size());
    return access;
}

std::optional<BlockAccess> accessWithoutPassword(const ContainerInfo& container) {
    switch (container.accessMode) {
        case AccessMode::Open: return BlockAccess::open();
        case AccessMode::Scrambled: return BlockAccess::scrambled(container.accessNumber);
        case AccessMode::Password: break;
    }
    return std::nullopt;
}

const char* accessModeName(AccessMode mode) {
    switch (mode) {
        case AccessMode::Open: return "open";
        case AccessMode::Scrambled: return "scrambled";
        case AccessMode::Password: return "play password";
    }
    return "?";
}

std::optional<BlockAccess> blockAccessFor(const ContainerInfo& container, std::string_view typed) {
    // accessNumber is the digest only in password mode; in scrambled mode the same field goes into
    // the key itself.
    if (container.accessMode != AccessMode::Password) return accessWithoutPassword(container);
    return checkPlayPassword(typed, container.accessNumber);
}

void clearSecret(void* data, std::size_t size) noexcept {
    if (data != nullptr && size > 0) ::explicit_bzero(data, size);
}

}  // namespace sr
