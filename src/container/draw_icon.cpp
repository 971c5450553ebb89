/*
 * Draws an icon onto a bitmap by clipping its rectangle to the target and then blending, replacing
 * or XORing each visible pixel, depending on alphaBlended and the pixel's alpha.
 */
#include "container/draw_icon.h"

#include <algorithm>

namespace sr {

namespace {

std::uint32_t blend(std::uint32_t src, std::uint32_t dst) {
    std::uint32_t a = src >> 24;
    if (a == 0xFF) return src | 0xFF000000u;
    if (a == 0) return dst;
    // The added 127 rounds to nearest: s = 100, d = 0, a = 99 gives 10027 / 255 = 39, not 38.
    auto mix = [a](std::uint32_t s, std::uint32_t d) { return (s * a + d * (255 - a) + 127) / 255; };
    std::uint32_t r = mix((src >> 16) & 0xFF, (dst >> 16) & 0xFF);
    std::uint32_t g = mix((src >> 8) & 0xFF, (dst >> 8) & 0xFF);
    std::uint32_t b = mix(src & 0xFF, dst & 0xFF);
    return (dst & 0xFF000000u) | (r << 16) | (g << 8) | b;
}

}  // namespace

void drawIcon(Bitmap& target, const IconImage& icon, std::int32_t x, std::int32_t y) {
    const Bitmap& img = icon.image;
    if (img.empty() || target.empty()) return;
    std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
    // The sum is made in 64 bits so that an x near the 32-bit limit can't overflow.
    std::int64_t x1 = std::min<std::int64_t>(static_cast<std::int64_t>(x) + img.width, target.width);
    std::int64_t y1 = std::min<std::int64_t>(static_cast<std::int64_t>(y) + img.height, target.height);
    for (std::int64_t ty = y0; ty < y1; ++ty) {
        const std::uint32_t* s = img.row(static_cast<std::int32_t>(ty - y));
        std::uint32_t* d = target.row(static_cast<std::int32_t>(ty));
        for (std::int64_t tx = x0; tx < x1; ++tx) {
            std::uint32_t src = s[tx - x];
            std::uint32_t& dst = d[tx];
            if (icon.alphaBlended) {
                dst = blend(src, dst);
            } else if ((src >> 24) != 0) {
                dst = src | 0xFF000000u;
            } else {
                // XOR leaves the target's alpha alone: 0xFFFFFF over 0x102030 gives 0xEFDFCF.
                dst = (dst ^ (src & 0x00FFFFFFu)) | (dst & 0xFF000000u);
            }
        }
    }
}

}  // namespace sr
