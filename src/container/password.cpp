#include "container/password.h"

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
    std::copy_n(text.begin(), std::min(text.size(), kMaxPasswordBytes), buffer.begin());

    const FormatKeys& keys = FormatKeys::current();
    std::uint32_t digest = keys.digestStart;
    for (std::size_t i = 0; i < buffer.size(); ++i) digest += static_cast<std::uint32_t>(buffer[i]) * keys.digestWeights[i];
    return digest;
}

}  // namespace sr
