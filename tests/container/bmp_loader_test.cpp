/*
 * Builds small BMP pictures in memory, byte by byte, and checks what the loader makes of them. A
 * table of cases pairs stored pixel values with the colours expected back, and makeBmp turns one
 * case into a complete file in either row order. The same table supplies the well-formed files
 * that the error test damages by changing header fields or cutting the end. Those tests pick cases
 * by index and write at fixed byte offsets, so they depend on the order of the table and on the
 * header layout that makeBmp writes.
 */
#include "container/bmp_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sr {
namespace {

// Low byte first, as BMP stores its numbers; the casts drop whatever lies above bit 15.
void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
// Overwrites four bytes in place, low byte first, and never grows the buffer, so at + 3 must lie
// inside it.
void set32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A pixel as stored (palette index, packed 16/32-bit value, or 24-bit BGR value) and the colour the
// loader must give for it, worked out by hand.
struct Sample {
    std::uint32_t stored;
    std::uint32_t expected;
};

struct BmpCase {
    const char* name;
    int bpp;
    std::uint32_t compression;
    std::uint32_t headerSize;          // 12, 40, 108 or 124
    // Up to four masks in the order red, green, blue, alpha; makeBmp fills the missing ones with
    // zero in a V4/V5 header, but writes just the given ones behind a 40-byte header.
    std::vector<std::uint32_t> masks;  // written behind a 40-byte header, or inside a V4/V5 header
    std::vector<std::uint32_t> palette;  // 0x00RRGGBB
    // Goes into the header as it is. The 1-bit and 4-bit cases leave it 0 although they carry a
    // palette, which BMP reads as a full table for that depth.
    std::uint32_t colorsUsed;
    std::vector<Sample> samples;
};

constexpr std::int32_t kWidth = 5;  // odd, so every depth pads its rows
constexpr std::int32_t kHeight = 3;

// Both makeBmp and the pixel check go through this index, so writer and expectation agree on the
// picture. With 3 samples, pixel (4, 1) is number 9 and takes sample 0.
std::uint32_t sampleAt(const BmpCase& c, std::int32_t x, std::int32_t y) {
    return static_cast<std::uint32_t>((y * kWidth + x) % c.samples.size());
}

// A BMP file of the 5 x 3 picture whose pixel (x, y) is sample (y * 5 + x) mod count.
Bytes makeBmp(const BmpCase& c, bool topDown) {
    // Rows are rounded up to whole 4-byte units: at 16 bits, 5 pixels are 80 bits, (80 + 31) / 32
    // = 3 units, so 12 bytes. At 24 bits the 15 pixel bytes become 16.
    const std::int64_t stride = (static_cast<std::int64_t>(kWidth) * c.bpp + 31) / 32 * 4;
    Bytes info;
    // The 12-byte core header has 16-bit sizes and no compression, mask or colour count fields, so
    // those members of the case have no effect here.
    if (c.headerSize == 12) {
        put32(info, 12);
        put16(info, kWidth);
        put16(info, kHeight);
        put16(info, 1);
        put16(info, static_cast<std::uint32_t>(c.bpp));
    } else {
        put32(info, c.headerSize);
        put32(info, kWidth);
        // A negative height is how BMP marks rows stored from the top down.
        put32(info, static_cast<std::uint32_t>(topDown ? -kHeight : kHeight));
        put16(info, 1);
        put16(info, static_cast<std::uint32_t>(c.bpp));
        put32(info, c.compression);
        put32(info, static_cast<std::uint32_t>(stride * kHeight));
        put32(info, 2835);
        put32(info, 2835);
        put32(info, c.colorsUsed);
        put32(info, 0);
        if (c.headerSize > 40) {
            for (std::size_t i = 0; i < 4; ++i) put32(info, i < c.masks.size() ? c.masks[i] : 0);
            // The four masks end at byte 56 of the header; zeros fill the rest up to 108 or 124,
            // so that the palette and pixel offset computed from info.size() come out right.
            info.resize(c.headerSize, 0);
        } else {
            for (std::uint32_t m : c.masks) put32(info, m);
        }
    }
    for (std::uint32_t colour : c.palette) {
        info.push_back(static_cast<std::uint8_t>(colour));
        info.push_back(static_cast<std::uint8_t>(colour >> 8));
        info.push_back(static_cast<std::uint8_t>(colour >> 16));
        // Palette entries take three bytes behind a core header and four behind the others, the
        // fourth being a reserved zero.
        if (c.headerSize != 12) info.push_back(0);
    }
    Bytes file{'B', 'M'};
    // 14 is the size of the file header. For the 565 case this gives 14 + 40 + 12 = 66, a number
    // the error test relies on.
    const std::uint32_t offset = static_cast<std::uint32_t>(14 + info.size());
    put32(file, static_cast<std::uint32_t>(offset + stride * kHeight));
    put32(file, 0);
    put32(file, offset);
    file.insert(file.end(), info.begin(), info.end());
    for (std::int32_t r = 0; r < kHeight; ++r) {
        // r counts rows in file order, y in picture order. Bottom-up files therefore start with y
        // = 2, and both orders describe the same picture.
        std::int32_t y = topDown ? r : kHeight - 1 - r;
        Bytes row(static_cast<std::size_t>(stride), 0);
        for (std::int32_t x = 0; x < kWidth; ++x) {
            std::uint32_t v = c.samples[sampleAt(c, x, y)].stored;
            switch (c.bpp) {
                // The leftmost pixel sits in the highest bit: x = 0 shifts by 7, x = 4 by 3.
                case 1: row[x / 8] |= static_cast<std::uint8_t>(v << (7 - x % 8)); break;
                // Two pixels share a byte, the even x in the upper half.
                case 4: row[x / 2] |= static_cast<std::uint8_t>(v << (x % 2 ? 0 : 4)); break;
                default:
                    // Low byte first, so the 24-bit value 0x112233 is stored as 33 22 11, which is
                    // blue, green, red.
                    for (int b = 0; b < c.bpp / 8; ++b) row[x * (c.bpp / 8) + b] = static_cast<std::uint8_t>(v >> (8 * b));
            }
        }
        file.insert(file.end(), row.begin(), row.end());
    }
    return file;
}

// Other tests use entries 2, 5 and 8 by position, so add new cases at the end. No case has more
// samples than the 15 pixels, hence each sample is drawn. Narrow channels are stretched to the
// full 0..255 range: in 565, 0x8410 holds red 16 of 31 and green 32 of 63, which become 0x84 and
// 0x82.
const BmpCase kCases[] = {
    {"1 bit", 1, 0, 40, {}, {0x112233, 0xAABBCC}, 0,
     {{0, 0xFF112233}, {1, 0xFFAABBCC}, {1, 0xFFAABBCC}}},
    {"4 bits", 4, 0, 40, {}, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0x123456, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFEDCBA}, 0,
     {{1, 0xFFFF0000}, {2, 0xFF00FF00}, {3, 0xFF0000FF}, {5, 0xFF123456}, {15, 0xFFFEDCBA}, {4, 0xFF808080}}},
    {"8 bits, short colour table, index past it is black", 8, 0, 40, {}, {0x102030, 0x405060, 0x708090}, 3,
     {{0, 0xFF102030}, {2, 0xFF708090}, {1, 0xFF405060}, {200, 0xFF000000}}},
    {"8 bits, core header", 8, 0, 12, {}, std::vector<std::uint32_t>(256, 0x0A0B0C), 0, {{7, 0xFF0A0B0C}, {255, 0xFF0A0B0C}}},
    {"16 bits BI_RGB is 555", 16, 0, 40, {}, {}, 0,
     {{0x7FFF, 0xFFFFFFFF}, {0x7C00, 0xFFFF0000}, {0x03E0, 0xFF00FF00}, {0x001F, 0xFF0000FF}, {0x0421, 0xFF080808},
      {0x8000, 0xFF000000}}},
    {"16 bits 565 masks", 16, 3, 40, {0xF800, 0x07E0, 0x001F}, {}, 0,
     {{0xFFFF, 0xFFFFFFFF}, {0xF800, 0xFFFF0000}, {0x07E0, 0xFF00FF00}, {0x001F, 0xFF0000FF}, {0x0841, 0xFF080808},
      {0x8410, 0xFF848284}}},
    {"16 bits 444 masks", 16, 3, 40, {0x0F00, 0x00F0, 0x000F}, {}, 0,
     {{0x0FFF, 0xFFFFFFFF}, {0x0123, 0xFF112233}, {0xF000, 0xFF000000}}},
    {"16 bits 565 in a V4 header", 16, 3, 108, {0xF800, 0x07E0, 0x001F}, {}, 0,
     {{0xFFFF, 0xFFFFFFFF}, {0x0841, 0xFF080808}}},
    {"24 bits", 24, 0, 40, {}, {}, 0, {{0x112233, 0xFF112233}, {0xFFFFFF, 0xFFFFFFFF}, {0x000001, 0xFF000001}}},
    {"32 bits BI_RGB ignores the fourth byte", 32, 0, 40, {}, {}, 0,
     {{0x80112233, 0xFF112233}, {0x00FFFFFF, 0xFFFFFFFF}}},
    {"32 bits standard masks", 32, 3, 40, {0x00FF0000, 0x0000FF00, 0x000000FF}, {}, 0,
     {{0x00112233, 0xFF112233}, {0x12000000, 0xFF000000}}},
    {"32 bits swapped masks", 32, 3, 124, {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000}, {}, 0,
     {{0x00112233, 0xFF332211}, {0x7F0000FF, 0xFFFF0000}}},
    {"32 bits ten-bit masks", 32, 3, 40, {0x3FF00000, 0x000FFC00, 0x000003FF}, {}, 0,
     {{0x3FFFFFFF, 0xFFFFFFFF}, {0x20080200, 0xFF808080}}},
};

TEST(BmpLoader, DecodesEveryDepthMaskAndRowOrder) {
    for (const BmpCase& c : kCases) {
        for (bool topDown : {false, true}) {
            if (topDown && c.headerSize == 12) continue;  // core headers have no sign
            SCOPED_TRACE(std::string(c.name) + (topDown ? ", top-down" : ", bottom-up"));
            Bytes file = makeBmp(c, topDown);
            auto bitmap = loadBmp(file);
            ASSERT_TRUE(bitmap.ok()) << bitmap.error().message;
            ASSERT_EQ(bitmap->width, kWidth);
            ASSERT_EQ(bitmap->height, kHeight);
            for (std::int32_t y = 0; y < kHeight; ++y) {
                for (std::int32_t x = 0; x < kWidth; ++x) {
                    ASSERT_EQ(bitmap->at(x, y), c.samples[sampleAt(c, x, y)].expected) << "pixel " << x << ", " << y;
                }
            }
        }
    }
}

// The bitmap starts as 7 x 7 with a fill colour, so a loader that kept the old size would leave 49
// pixels instead of 15.
TEST(BmpLoader, ReusesTheOutputAndResizesIt) {
    Bitmap out(7, 7, 0x12345678);
    ASSERT_TRUE(loadBmpInto(makeBmp(kCases[8], false), out).ok());
    EXPECT_EQ(out.width, kWidth);
    EXPECT_EQ(out.height, kHeight);
    EXPECT_EQ(out.pixels.size(), static_cast<std::size_t>(kWidth * kHeight));
    EXPECT_EQ(out.at(0, 0), 0xFF112233u);
}

// Uses the top-down 565 file: three masks of 4 bytes stand between the 40-byte header and the
// pixels, and the negative height must come back as the topDown flag.
TEST(BmpLoader, InfoReadsHeadersOnly) {
    Bytes file = makeBmp(kCases[5], true);
    auto info = readBmpInfo(file);
    ASSERT_TRUE(info.ok()) << info.error().message;
    EXPECT_EQ(info->pixelOffset, 14 + 40 + 12);
    EXPECT_EQ(info->dib.bitsPerPixel, 16);
    EXPECT_TRUE(info->dib.topDown);
    EXPECT_EQ(info->dib.stride, 12);
}

struct BadBmp {
    const char* name;
    Bytes file;
    // Unsupported is expected for recognised values the loader does not handle, such as 2 bits per
    // pixel or RLE8; Malformed for contradictory or cut files.
    ErrorKind kind;
    const char* text;  // part of the error message
};

// Takes the file by value, so the caller's good file stays intact for the next case. Four bytes
// are replaced: a write at 28 covers the bit depth and also the lower half of the compression
// field at 30.
Bytes withPatch(Bytes file, std::size_t at, std::uint32_t value) {
    set32(file, at, value);
    return file;
}

Bytes cut(Bytes file, std::size_t size) {
    file.resize(size);
    return file;
}

TEST(BmpLoader, RefusesMalformedFilesWithClearErrors) {
    const Bytes good = makeBmp(kCases[5], false);  // 565, 40-byte header, pixels at 66
    const Bytes eightBit = makeBmp(kCases[2], false);
    Bytes noBm = good;
    noBm[0] = 'X';
    Bytes wrongHeaderSize = withPatch(good, 14, 64);
    Bytes rle = withPatch(eightBit, 30, 1);
    Bytes twoBits = good;
    // Sets one byte rather than calling withPatch, which would also clear the compression field
    // behind the 16-bit depth.
    twoBits[28] = 2;
    Bytes masked24 = withPatch(makeBmp(kCases[8], false), 30, 3);
    // 0xF0F0 has two separate groups of set bits, while a channel mask must be one unbroken group.
    Bytes brokenMask = withPatch(good, 54, 0xF0F0);
    Bytes fullTable = withPatch(eightBit, 46, 256);  // 256 entries: the table now runs into the rows and beyond
    const BadBmp cases[] = {
        {"empty", {}, ErrorKind::Malformed, "truncated"},
        {"file header cut", cut(good, 10), ErrorKind::Malformed, "truncated"},
        {"no BM", noBm, ErrorKind::Malformed, "BM"},
        {"info header cut", cut(good, 30), ErrorKind::Malformed, "truncated"},
        {"unknown info header size", wrongHeaderSize, ErrorKind::Unsupported, "header size 64"},
        {"pixel rows cut", cut(good, good.size() - 1), ErrorKind::Malformed, "pixel rows need 36 bytes"},
        {"offset inside the headers", withPatch(good, 10, 20), ErrorKind::Malformed, "invalid pixel data offset 20"},
        {"offset past the end", withPatch(good, 10, 5000), ErrorKind::Malformed, "invalid pixel data offset 5000"},
        {"offset at 4 GiB - 1", withPatch(good, 10, 0xFFFFFFFF), ErrorKind::Malformed, "invalid pixel data offset"},
        {"width zero", withPatch(good, 18, 0), ErrorKind::Malformed, "width 0"},
        {"width negative", withPatch(good, 18, 0xFFFFFFFB), ErrorKind::Malformed, "width -5"},
        {"height zero", withPatch(good, 22, 0), ErrorKind::Malformed, "holds no rows"},
        {"height INT32_MIN", withPatch(good, 22, 0x80000000), ErrorKind::Unsupported, "larger than 16384"},
        {"width too large", withPatch(good, 18, 16385), ErrorKind::Unsupported, "larger than 16384"},
        // 16384 x 16384 x 32 bits: 1 GiB of rows claimed by a 100-byte file, sized in 64 bits.
        {"huge picture, tiny file", withPatch(withPatch(withPatch(good, 18, 16384), 22, 16384), 28, 32 | (0u << 16)),
         ErrorKind::Malformed, "pixel rows need 1073741824 bytes"},
        {"two bits per pixel", twoBits, ErrorKind::Unsupported, "2 bits per pixel"},
        {"RLE8", rle, ErrorKind::Unsupported, "run-length"},
        {"masks with 24 bits", masked24, ErrorKind::Malformed, "colour masks with 24 bits"},
        {"masks cut", cut(good, 60), ErrorKind::Malformed, "masks run past"},
        {"mask not one run", brokenMask, ErrorKind::Malformed, "not one run"},
        {"colour table past the buffer", cut(eightBit, 14 + 40 + 8), ErrorKind::Malformed, "colour table of 3 entries"},
        {"colour table larger than the file", fullTable, ErrorKind::Malformed, "colour table of 256 entries"},
        {"unknown compression", withPatch(good, 30, 77), ErrorKind::Malformed, "unknown compression 77"},
    };
    for (const BadBmp& c : cases) {
        auto bitmap = loadBmp(c.file);
        // Stops the test at the first file that loads after all, because the checks below read
        // error(), which needs a failed result.
        ASSERT_FALSE(bitmap.ok()) << c.name;
        EXPECT_EQ(bitmap.error().kind, c.kind) << c.name << ": " << bitmap.error().message;
        EXPECT_NE(bitmap.error().message.find(c.text), std::string::npos)
            << c.name << ": \"" << bitmap.error().message << "\" lacks \"" << c.text << "\"";
    }
}

}  // namespace
}  // namespace sr
