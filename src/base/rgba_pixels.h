#pragma once
// Pictures handed to a page's canvas or an encoder that takes bytes in R, G, B, A order. Every
// picture here is 32-bit 0xAARRGGBB words (the Bitmap layout); what leaves as RGBA bytes is opaque,
// whatever the word's alpha says, since frames are shown on black.

#include <cstdint>
#include <span>

namespace sr {

// Writes one 0x??RRGGBB pixel as four bytes R, G, B, 0xFF at `out`; answers the byte after them.
inline std::uint8_t* putRgba(std::uint32_t pixel, std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(pixel >> 16);
    out[1] = static_cast<std::uint8_t>(pixel >> 8);
    out[2] = static_cast<std::uint8_t>(pixel);
    out[3] = 0xFF;
    return out + 4;
}

// The pixels as opaque RGBA bytes at `out`, which holds 4 bytes a pixel.
inline void copyAsRgba(std::span<const std::uint32_t> pixels, std::uint8_t* out) {
    for (std::uint32_t p : pixels) out = putRgba(p, out);
}

}  // namespace sr
