/*
 * Reads bitmap info headers and turns the stored pixel rows into 32-bit pixels with the top row
 * first. parseDibHeader must succeed first: it checks sizes, depth, masks and colour table and
 * records the offsets, stride and masks in a DibHeader. decodeDibPixels then relies on those
 * values without checking them again and picks a route by depth: a palette lookup up to 8 bits, a
 * byte copy for 24 bits, direct loops for common 16- and 32-bit masks, and Channel tables for
 * other masks. Row order is settled in one place, the dstRow helper, so each route works through
 * the rows as stored.
 */
#include "container/dib_decoder.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

namespace sr {

namespace {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

inline std::uint16_t le16(const std::uint8_t* p) {
    if constexpr (kLittleEndian) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        return loadU16(p);
    }
}

inline std::uint32_t le32(const std::uint8_t* p) {
    if constexpr (kLittleEndian) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else {
        return loadU32(p);
    }
}

std::string hex(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

// Moved down to bit 0, a single run of ones shares no bit with itself plus 1: 0x07E0 gives 0x3F &
// 0x40 = 0, while 0x0500 gives 5 & 6 = 4 and fails. Zero is answered first because countr_zero
// would return 32, and shifting a 32-bit value that far is undefined.
bool contiguous(std::uint32_t mask) {
    if (mask == 0) return true;
    std::uint32_t shifted = mask >> std::countr_zero(mask);
    return (shifted & (shifted + 1)) == 0;
}

// One colour channel of a masked pixel, widened to 8 bits by bit replication (a 5-bit 31 becomes
// 255), or narrowed to its top 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    std::array<std::uint8_t, 256> widen{};

    explicit Channel(std::uint32_t m) : mask(m) {
        if (m == 0) return;
        shift = std::countr_zero(m);
        bits = std::popcount(m);
        if (bits < 8) {
            for (std::uint32_t x = 0; x < (1u << bits); ++x) {
                std::uint32_t v = x << (8 - bits);
                // Repeats the bits downwards until all 8 are filled: with 3 bits, x = 5 starts as
                // 0xA0, becomes 0xB4 after the shift by 3 and 0xB6 after the shift by 6.
                for (int s = bits; s < 8; s += bits) v |= v >> s;
                widen[x] = static_cast<std::uint8_t>(v);
            }
        }
    }
    std::uint32_t operator()(std::uint32_t pixel) const {
        if (mask == 0) return 0;
        std::uint32_t x = (pixel & mask) >> shift;
        return bits >= 8 ? (x >> (bits - 8)) : widen[x];
    }
};

// Copying the top bits into the low ones maps 0 to 0, 16 to 132 and 31 to 255. Bit 15 is ignored
// and alpha is set to 0xFF.
inline std::uint32_t expand555(std::uint16_t v) {
    std::uint32_t r = (v >> 10) & 0x1F, g = (v >> 5) & 0x1F, b = v & 0x1F;
    return 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 3) | (g >> 2)) << 8) | ((b << 3) | (b >> 2));
}

#if defined(__SSE2__)
inline void eight565(const std::uint8_t* src, std::uint32_t* dst) {
    __m128i lo, hi;
    convert565x8(src, lo, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4), hi);
}
#endif

void rows565(const std::uint8_t* src, std::uint32_t* dst, std::int32_t width) {
#if defined(__SSE2__)
    if constexpr (kLittleEndian) {
        if (width >= 8) {
            // The test is strict so that the last full group is left to the overlapping call:
            // width 20 converts 0..7 and 8..15 here, then 12..19 below, writing 12..15 twice with
            // the same values.
            for (std::int32_t x = 0; x + 8 < width; x += 8) eight565(src + 2 * x, dst + x);
            eight565(src + 2 * (width - 8), dst + width - 8);  // the last eight, overlapping
            return;
        }
    }
#endif
    for (std::int32_t x = 0; x < width; ++x) dst[x] = expand565(le16(src + 2 * x));
}

void rows555(const std::uint8_t* src, std::uint32_t* dst, std::int32_t width) {
    for (std::int32_t x = 0; x < width; ++x) dst[x] = expand555(le16(src + 2 * x));
}

}  // namespace

Result<DibHeader> parseDibHeader(ByteSpan dib, DibLayout layout, const char* what) {
    const std::string name = what;
    const std::int64_t size = static_cast<std::int64_t>(dib.size());
    if (size < 4) return makeError(name + " info header is truncated (" + std::to_string(size) + " bytes)");
    DibHeader h;
    h.headerSize = loadU32(dib.data());
    const std::uint8_t* d = dib.data();
    std::int64_t rawWidth = 0, rawHeight = 0;
    std::uint32_t colorsUsed = 0;
    // The 12-byte header has unsigned 16-bit sizes, so it can't describe a top-down picture, and
    // its palette entries have 3 bytes rather than 4.
    if (h.headerSize == 12) {
        if (size < 12) return makeError(name + " core header is truncated");
        rawWidth = loadU16(d + 4);
        rawHeight = loadU16(d + 6);
        h.bitsPerPixel = loadU16(d + 10);
        h.paletteEntrySize = 3;
    } else if (h.headerSize == 40 || h.headerSize == 52 || h.headerSize == 56 || h.headerSize == 108 ||
               h.headerSize == 124) {
        if (size < h.headerSize) {
            return makeError(name + " info header of " + std::to_string(h.headerSize) + " bytes is truncated to " +
                             std::to_string(size));
        }
        rawWidth = loadI32(d + 4);
        rawHeight = loadI32(d + 8);
        h.bitsPerPixel = loadU16(d + 14);
        h.compression = loadU32(d + 16);
        // Every header size accepted in this branch is at least 40, so this read stays inside the
        // length checked above.
        colorsUsed = loadU32(d + 32);
    } else {
        return makeError(name + " info header size " + std::to_string(h.headerSize) + " is not supported",
                         ErrorKind::Unsupported);
    }

    std::int64_t rows = 0;
    if (layout == DibLayout::Icon) {
        if (rawHeight <= 0) return makeError(name + " height " + std::to_string(rawHeight) + " is not positive");
        // A stored height of 64 means 32 picture rows; a height of 1 gives 0 and is turned away
        // below. topDown stays false, so icons are read bottom row first.
        rows = rawHeight / 2;  // colour rows, then as many mask rows
    } else {
        h.topDown = rawHeight < 0;
        rows = rawHeight < 0 ? -rawHeight : rawHeight;  // 64-bit: INT32_MIN negates safely
    }
    if (rawWidth <= 0) return makeError(name + " width " + std::to_string(rawWidth) + " is not positive");
    if (rows <= 0) return makeError(name + " height " + std::to_string(rawHeight) + " holds no rows");
    if (rawWidth > kMaxPictureSide || rows > kMaxPictureSide) {
        return makeError(name + " of " + std::to_string(rawWidth) + " x " + std::to_string(rows) +
                             " pixels is larger than " + std::to_string(kMaxPictureSide) + " on a side",
                         ErrorKind::Unsupported);
    }
    h.width = static_cast<std::int32_t>(rawWidth);
    h.height = static_cast<std::int32_t>(rows);

    const std::uint16_t bpp = h.bitsPerPixel;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        return makeError(name + " with " + std::to_string(bpp) + " bits per pixel is not supported",
                         ErrorKind::Unsupported);
    }
    switch (h.compression) {
        case kBiRgb:
            break;
        case kBiBitfields:
        case kBiAlphaBitfields:
            if (bpp != 16 && bpp != 32) {
                return makeError(name + " has colour masks with " + std::to_string(bpp) + " bits per pixel");
            }
            break;
        case kBiRle8:
        case kBiRle4:
            return makeError(name + " is run-length compressed, which is not supported", ErrorKind::Unsupported);
        case kBiJpeg:
        case kBiPng:
            return makeError(name + " embeds a JPEG or PNG picture, which is not supported", ErrorKind::Unsupported);
        default:
            return makeError(name + " has unknown compression " + std::to_string(h.compression));
    }

    std::int64_t pos = h.headerSize;
    if (h.compression == kBiRgb) {
        // Plain RGB stores no masks, so the fixed layouts are filled in: 5 bits per channel for
        // 16-bit pixels, one byte each for 32-bit ones, where the top byte counts as alpha only if
        // the caller asks for it.
        if (bpp == 16) h.masks = {0x7C00, 0x03E0, 0x001F, 0};
        if (bpp == 32) h.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    } else {
        const bool withAlpha = h.compression == kBiAlphaBitfields;
        // Only behind a 40-byte header do the masks take up extra space, so only here does pos
        // move on to where the colour table starts.
        if (h.headerSize == 40) {
            std::int64_t count = withAlpha ? 4 : 3;
            if (pos + 4 * count > size) return makeError(name + " colour masks run past the end of the data");
            for (std::int64_t i = 0; i < count; ++i) h.masks[i] = loadU32(d + pos + 4 * i);
            pos += 4 * count;
        } else {
            for (int i = 0; i < 3; ++i) h.masks[i] = loadU32(d + 40 + 4 * i);
            // A 52-byte header ends where the alpha mask would stand, so its alpha mask stays 0.
            if (h.headerSize >= 56) h.masks[3] = loadU32(d + 52);
        }
        for (std::uint32_t m : h.masks) {
            if (!contiguous(m)) return makeError(name + " colour mask " + hex(m) + " is not one run of bits");
        }
    }

    std::int64_t entries = 0;
    if (layout == DibLayout::Icon) {
        // Icon images keep their colour table whenever one is counted, at any depth.
        entries = colorsUsed != 0 ? std::min<std::int64_t>(colorsUsed, 256) : (bpp <= 8 ? (1 << bpp) : 0);
    } else if (bpp <= 8) {
        // A count of 0 means a full table of 1 << bpp entries. 8-bit pixels behind a 40-byte
        // header then give tableEnd = 40 + 256 * 4 = 1064.
        entries = colorsUsed != 0 ? std::min<std::int64_t>(colorsUsed, 1 << bpp) : (1 << bpp);
    }
    h.paletteOffset = pos;
    h.paletteEntries = static_cast<std::uint32_t>(entries);
    h.tableEnd = pos + entries * h.paletteEntrySize;
    if (h.tableEnd > size) {
        return makeError(name + " colour table of " + std::to_string(entries) + " entries runs past the end of the data (" +
                         std::to_string(h.tableEnd) + " bytes needed, " + std::to_string(size) + " there)");
    }
    // Rounds the row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 =
    // 4 words, so 16 bytes.
    h.stride = (static_cast<std::int64_t>(h.width) * bpp + 31) / 32 * 4;
    return h;
}

void convert565Row(const std::uint8_t* src, std::uint32_t* dst, std::int32_t width) { rows565(src, dst, width); }

void resizeBitmap(Bitmap& out, std::int32_t width, std::int32_t height) {
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
}

void decodeDibPixels(const DibHeader& h, ByteSpan dib, const std::uint8_t* rows, DibAlpha alpha, Bitmap& out) {
    resizeBitmap(out, h.width, h.height);
    const std::int32_t w = h.width;
    // Stored row 0 is the bottom of the picture unless topDown is set, so it lands in row height -
    // 1.
    auto dstRow = [&](std::int32_t r) { return out.row(h.topDown ? r : h.height - 1 - r); };

    if (h.bitsPerPixel <= 8) {
        std::array<std::uint32_t, 256> palette;
        palette.fill(0xFF000000u);  // an index past the table draws black
        // An icon may list up to 256 colours at any depth, but a 4-bit pixel can reach only the
        // first 16.
        std::uint32_t usable = std::min<std::uint32_t>(h.paletteEntries, 1u << h.bitsPerPixel);
        for (std::uint32_t i = 0; i < usable; ++i) {
            const std::uint8_t* e = dib.data() + h.paletteOffset + static_cast<std::int64_t>(i) * h.paletteEntrySize;
            palette[i] = argb(e[2], e[1], e[0]);
        }
        for (std::int32_t r = 0; r < h.height; ++r) {
            const std::uint8_t* s = rows + r * h.stride;
            std::uint32_t* o = dstRow(r);
            switch (h.bitsPerPixel) {
                case 1:
                    // The leftmost pixel is in the top bit: x = 10 reads byte 1 and shifts by 5.
                    for (std::int32_t x = 0; x < w; ++x) o[x] = palette[(s[x >> 3] >> (7 - (x & 7))) & 1];
                    break;
                case 4:
                    for (std::int32_t x = 0; x < w; ++x) o[x] = palette[(s[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
                    break;
                default:
                    for (std::int32_t x = 0; x < w; ++x) o[x] = palette[s[x]];
                    break;
            }
        }
        return;
    }

    if (h.bitsPerPixel == 24) {
        for (std::int32_t r = 0; r < h.height; ++r) {
            const std::uint8_t* s = rows + r * h.stride;
            std::uint32_t* o = dstRow(r);
            for (std::int32_t x = 0; x < w; ++x) o[x] = argb(s[3 * x + 2], s[3 * x + 1], s[3 * x]);
        }
        return;
    }

    const auto& m = h.masks;
    const bool keepAlpha = alpha == DibAlpha::FromData && h.bitsPerPixel == 32 && m[3] != 0;
    if (h.bitsPerPixel == 16 && m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F && m[3] == 0) {
        for (std::int32_t r = 0; r < h.height; ++r) rows565(rows + r * h.stride, dstRow(r), w);
        return;
    }
    if (h.bitsPerPixel == 16 && m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F && m[3] == 0) {
        for (std::int32_t r = 0; r < h.height; ++r) rows555(rows + r * h.stride, dstRow(r), w);
        return;
    }
    if (h.bitsPerPixel == 32 && m[0] == 0x00FF0000 && m[1] == 0x0000FF00 && m[2] == 0x000000FF &&
        (m[3] == 0xFF000000 || m[3] == 0)) {
        // These pixels already have the output layout, so the only work is forcing alpha to 0xFF
        // when it isn't kept.
        const std::uint32_t orMask = keepAlpha ? 0 : 0xFF000000u;
        for (std::int32_t r = 0; r < h.height; ++r) {
            const std::uint8_t* s = rows + r * h.stride;
            std::uint32_t* o = dstRow(r);
            for (std::int32_t x = 0; x < w; ++x) o[x] = le32(s + 4 * x) | orMask;
        }
        return;
    }

    // Built before the row loop so the tables are filled once per picture. Without kept alpha the
    // fourth channel gets mask 0 and is never consulted.
    const Channel red(m[0]), green(m[1]), blue(m[2]), alphaChannel(keepAlpha ? m[3] : 0);
    for (std::int32_t r = 0; r < h.height; ++r) {
        const std::uint8_t* s = rows + r * h.stride;
        std::uint32_t* o = dstRow(r);
        for (std::int32_t x = 0; x < w; ++x) {
            std::uint32_t v = h.bitsPerPixel == 16 ? le16(s + 2 * x) : le32(s + 4 * x);
            std::uint32_t a = keepAlpha ? alphaChannel(v) : 0xFF;
            o[x] = (a << 24) | (red(v) << 16) | (green(v) << 8) | blue(v);
        }
    }
}

}  // namespace sr
