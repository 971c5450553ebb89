#pragma once
// A picture of 32-bit pixels, 0xAARRGGBB in a native-endian uint32 (the layout of QImage's
// Format_ARGB32, so a QImage can wrap the same memory). Frames are opaque (alpha 0xFF); cursor
// images use alpha for their transparency.

#include <cstdint>
#include <vector>

namespace sr {

constexpr std::uint32_t argb(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 0xFF) {
    return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(r) << 16) |
           (static_cast<std::uint32_t>(g) << 8) | b;
}

// 16-bit 565 to 32-bit by bit replication: 0xFFFF becomes pure white.
constexpr std::uint32_t expand565(std::uint16_t v) {
    std::uint32_t r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
    return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}

struct Bitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels;  // row-major, top row first, width * height

    Bitmap() = default;
    Bitmap(std::int32_t w, std::int32_t h, std::uint32_t fill = 0xFF000000u)
        : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), fill) {}

    bool empty() const { return width <= 0 || height <= 0; }
    std::uint32_t* row(std::int32_t y) { return pixels.data() + static_cast<std::size_t>(y) * width; }
    const std::uint32_t* row(std::int32_t y) const { return pixels.data() + static_cast<std::size_t>(y) * width; }
    std::uint32_t at(std::int32_t x, std::int32_t y) const { return row(y)[x]; }

    // Opaque copy of `src` with its top-left corner at (x, y); what falls outside this bitmap is
    // clipped.
    void draw(const Bitmap& src, std::int32_t x, std::int32_t y);

    bool operator==(const Bitmap& o) const = default;
};

}  // namespace sr
