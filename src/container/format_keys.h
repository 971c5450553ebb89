#pragma once
// The constants that this player and the authoring tool share: the caption key and the password
// digest's start value and position weights. They have built-in defaults; each can be overridden by
// an environment variable (read once, at first use):
//   SCREENREEL_CAPTION_KEY0    caption key start value k0 (0..255)
//   SCREENREEL_CAPTION_STEP    caption key step (0..255)
//   SCREENREEL_DIGEST_START    password digest start value (32-bit)
//   SCREENREEL_DIGEST_WEIGHTS  21 comma-separated 32-bit position weights
// Numbers may be decimal or 0x-prefixed hexadecimal. An unusable value is ignored with a warning on
// stderr.

#include <array>
#include <cstdint>

namespace sr {

struct FormatKeys {
    std::uint8_t captionKey0;
    std::uint8_t captionStep;
    std::uint32_t digestStart;
    std::array<std::uint32_t, 21> digestWeights;

    static const FormatKeys& defaults();
    // The defaults with the environment's overrides applied.
    static const FormatKeys& current();
};

}  // namespace sr
