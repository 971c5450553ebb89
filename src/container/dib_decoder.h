#pragma once
// Device-independent bitmap parts shared by the BMP and ICO loaders: the info header (core,
// BITMAPINFOHEADER and its V2..V5 extensions), colour masks, palette, and the conversion of pixel
// rows to 32-bit pixels. Offsets here count from the first byte of the info header.

#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/result.h"
#include "container/bitmap.h"
#include "container/byte_source.h"

namespace sr {

// Largest width or height of a picture that the loaders accept.
inline constexpr std::int32_t kMaxPictureSide = 16384;

inline constexpr std::uint32_t kBiRgb = 0;
inline constexpr std::uint32_t kBiRle8 = 1;
inline constexpr std::uint32_t kBiRle4 = 2;
inline constexpr std::uint32_t kBiBitfields = 3;
inline constexpr std::uint32_t kBiJpeg = 4;
inline constexpr std::uint32_t kBiPng = 5;
inline constexpr std::uint32_t kBiAlphaBitfields = 6;

enum class DibLayout {
    File,  // a BMP file: the pixel rows stand where the file header says
    Icon,  // an icon image: height counts colour rows and mask rows; rows follow the colour table
};

struct DibHeader {
    std::uint32_t headerSize = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;  // rows of the picture (for icons: of the colour part)
    bool topDown = false;
    std::uint16_t bitsPerPixel = 0;
    std::uint32_t compression = kBiRgb;
    // Red, green, blue and alpha masks of 16- and 32-bit pixels (the defaults for BI_RGB); an alpha
    // mask of 0 means none.
    std::array<std::uint32_t, 4> masks{};
    std::int64_t paletteOffset = 0;
    std::uint32_t paletteEntries = 0;  // colour-table entries stored
    std::uint32_t paletteEntrySize = 4;
    std::int64_t tableEnd = 0;         // just past the masks and the colour table
    std::int64_t stride = 0;           // bytes per row, padded to 4
    std::int64_t pixelBytes() const { return stride * height; }
};

// Parses and checks the info header at the start of `dib` and the masks and colour table behind
// it: sizes 1..16384, bit depth 1, 4, 8, 16, 24 or 32, BI_RGB or (for 16 and 32 bits) BI_BITFIELDS,
// contiguous masks, and the table inside `dib`. `what` names the picture in error texts ("BMP").
Result<DibHeader> parseDibHeader(ByteSpan dib, DibLayout layout, const char* what);

enum class DibAlpha {
    Opaque,    // every pixel gets alpha 0xFF
    FromData,  // 32-bit pixels keep their alpha byte (or masked alpha); other depths are opaque
};

// Converts the pixel rows at `rows` (header.pixelBytes() bytes, checked by the caller) into `out`,
// top row first; `out` is resized unless it already has the picture's size.
void decodeDibPixels(const DibHeader& header, ByteSpan dib, const std::uint8_t* rows, DibAlpha alpha, Bitmap& out);

// One row of 16-bit 565 pixels (little-endian) to 32-bit pixels, by bit replication.
void convert565Row(const std::uint8_t* src, std::uint32_t* dst, std::int32_t width);

#if defined(__SSE2__)
// Eight 565 pixels (16 bytes, little-endian) to 32-bit pixels by bit replication: the first four in
// `lo`, the others in `hi`. Each channel is widened by one multiplication: for a 5-bit value c in
// the top bits of a 16-bit lane, the high half of (c << 11) * 264 is (c << 3) | (c >> 2); for a
// 6-bit value at bit 5, the high half of (c << 5) * 8320 is (c << 2) | (c >> 4).
inline void convert565x8(const std::uint8_t* src, __m128i& lo, __m128i& hi) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i five = _mm_set1_epi16(264);
    const __m128i r = _mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xF800))), five);
    const __m128i g = _mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi16(0x07E0)), _mm_set1_epi16(8320));
    const __m128i b = _mm_mulhi_epu16(_mm_slli_epi16(v, 11), five);
    const __m128i gb = _mm_or_si128(_mm_slli_epi16(g, 8), b);                        // G << 8 | B
    const __m128i ar = _mm_or_si128(r, _mm_set1_epi16(static_cast<short>(0xFF00)));  // A << 8 | R
    lo = _mm_unpacklo_epi16(gb, ar);
    hi = _mm_unpackhi_epi16(gb, ar);
}
#endif

// Makes `out` a picture of width x height, reusing its pixel storage when the size already matches.
void resizeBitmap(Bitmap& out, std::int32_t width, std::int32_t height);

}  // namespace sr
