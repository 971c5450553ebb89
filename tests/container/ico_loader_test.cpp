/*
 * Tests the icon loader by writing small icon and cursor files with the authoring encoder, reading
 * them back and comparing the pixels with the picture that went in. A file passes through
 * readIconDirectory to list its entries, and loadIconImage then decodes one entry;
 * loadIconForDrawing does both and also picks and scales an entry. Damaged files are made by
 * patching bytes of a valid one, so their offsets depend on the encoder's layout. Each test builds
 * its own data and shares no state with the others.
 */
#include "container/ico_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/block_encoder.h"

namespace sr {
namespace {

using authoring::IconImageSpec;

constexpr std::uint32_t kClear = 0x00000000;

// A small cursor-like picture: a few colours, transparent corners.
Bitmap arrow(std::int32_t size, std::uint32_t body = 0xFF202020, std::uint32_t edge = 0xFFFFFFFF) {
    // Row y gets pixels 0 to y and the rest stays clear. Row 3 has edge colour at x 0 and 3 and
    // body colour at 1 and 2, so the upper right half is transparent.
    Bitmap b(size, size, kClear);
    for (std::int32_t y = 0; y < size; ++y) {
        for (std::int32_t x = 0; x <= y && x < size; ++x) b.row(y)[x] = (x == 0 || x == y) ? edge : body;
    }
    return b;
}

// Fields not set here, such as storeAlpha and andMask, keep the defaults of IconImageSpec; tests
// that need other values change the returned spec.
IconImageSpec iconImage(const Bitmap& picture, int bpp, bool png = false) {
    IconImageSpec s;
    s.picture = picture;
    s.bitsPerPixel = bpp;
    s.png = png;
    return s;
}

TEST(IcoLoader, DecodesEveryDepthWithItsMask) {
    for (int bpp : {1, 4, 8, 24, 32}) {
        SCOPED_TRACE("bits per pixel " + std::to_string(bpp));
        // Odd width: colour and mask rows are padded. One bit holds black and white only.
        const Bitmap picture = bpp == 1 ? arrow(13, 0xFF000000) : arrow(13);
        Bytes file = authoring::encodeIco({iconImage(picture, bpp)});
        auto dir = readIconDirectory(file);
        ASSERT_TRUE(dir.ok()) << dir.error().message;
        ASSERT_EQ(dir->entries.size(), 1u);
        EXPECT_EQ(dir->type, 1);
        auto depth = iconEntryDepth(file, dir->entries[0]);
        ASSERT_TRUE(depth.ok());
        EXPECT_EQ(*depth, bpp);
        auto icon = loadIconImage(file, dir->entries[0]);
        ASSERT_TRUE(icon.ok()) << icon.error().message;
        EXPECT_EQ(icon->alphaBlended, bpp == 32);
        ASSERT_EQ(icon->image.width, 13);
        ASSERT_EQ(icon->image.height, 13);
        for (std::int32_t y = 0; y < 13; ++y) {
            for (std::int32_t x = 0; x < 13; ++x) {
                std::uint32_t want = picture.at(x, y);
                std::uint32_t got = icon->image.at(x, y);
                // Only the alpha of a transparent pixel is compared, so the colour left under the
                // mask may differ.
                if ((want >> 24) == 0) {
                    ASSERT_EQ(got >> 24, 0u) << x << ", " << y;
                } else {
                    ASSERT_EQ(got, want) << x << ", " << y;
                }
            }
        }
    }
}

TEST(IcoLoader, ThirtyTwoBitsWithoutAlphaFallBackToTheMask) {
    IconImageSpec s = iconImage(arrow(8), 32);
    s.storeAlpha = false;
    Bytes file = authoring::encodeIco({s});
    // The directory is a temporary that lives until the end of this statement, so its entry must
    // not be kept beyond the call.
    auto icon = loadIconImage(file, readIconDirectory(file)->entries[0]);
    ASSERT_TRUE(icon.ok()) << icon.error().message;
    EXPECT_FALSE(icon->alphaBlended);
    // One edge pixel, one body pixel and one from the clear half. With no stored alpha, only the
    // mask can tell the first two (opaque) from the third.
    EXPECT_EQ(icon->image.at(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(icon->image.at(1, 3), 0xFF202020u);
    EXPECT_EQ(icon->image.at(7, 0) >> 24, 0u);
}

TEST(IcoLoader, DrawsLikeDrawIcon) {
    // Row 0: opaque red, transparent (black under the mask), inverting (white under the mask).
    Bitmap picture(3, 1, 0);
    picture.row(0)[0] = 0xFFFF0000;
    picture.row(0)[1] = 0x00000000;
    picture.row(0)[2] = 0x00FFFFFF;
    IconImageSpec s = iconImage(picture, 4);
    // One value per pixel: 0 draws the colour, 1 keeps the screen and combines it with the colour
    // by XOR. Black then changes nothing and white inverts: 0x123456 ^ 0xFFFFFF = 0xEDCBA9.
    s.andMask = std::vector<std::uint8_t>{0, 1, 1};
    Bytes file = authoring::encodeIco({s});
    auto icon = loadIconImage(file, readIconDirectory(file)->entries[0]);
    ASSERT_TRUE(icon.ok()) << icon.error().message;
    // Larger than the icon, so that the pixels left of it and above it can be checked as
    // untouched.
    Bitmap screen(4, 2, 0xFF123456);
    drawIcon(screen, 1, 1, *icon);
    EXPECT_EQ(screen.at(0, 1), 0xFF123456u);
    EXPECT_EQ(screen.at(1, 1), 0xFFFF0000u);
    EXPECT_EQ(screen.at(2, 1), 0xFF123456u);
    EXPECT_EQ(screen.at(3, 1), 0xFFEDCBA9u);  // inverted
    EXPECT_EQ(screen.at(1, 0), 0xFF123456u);

    // Alpha blending of a half-transparent pixel, clipped at the top-left corner.
    IconImage blended;
    blended.alphaBlended = true;
    blended.image = Bitmap(2, 2, 0x80FFFFFF);
    Bitmap black(2, 2, 0xFF000000);
    // At -1, -1 only the icon's pixel (1, 1) lands on the bitmap, at (0, 0). White with alpha 0x80
    // over black gives 255 * 128 / 255 = 128, or 0x80, and the result stays opaque.
    drawIcon(black, -1, -1, blended);
    EXPECT_EQ(black.at(0, 0), 0xFF808080u);
    EXPECT_EQ(black.at(1, 1), 0xFF000000u);
}

TEST(IcoLoader, ReadsPngEntriesAndCursorHotspots) {
    Bitmap picture = arrow(20, 0xC0336699);
    Bytes file = authoring::encodeCursor({iconImage(picture, 32, true)}, 3, 4);
    auto dir = readIconDirectory(file);
    ASSERT_TRUE(dir.ok());
    // Type 2 marks a cursor file, in which the two directory fields that hold planes and bit count
    // for an icon hold the hotspot instead.
    EXPECT_EQ(dir->type, 2);
    EXPECT_EQ(dir->entries[0].planesOrHotspotX, 3);
    EXPECT_EQ(dir->entries[0].bitCountOrHotspotY, 4);
    auto icon = loadIconImage(file, dir->entries[0]);
    ASSERT_TRUE(icon.ok()) << icon.error().message;
    EXPECT_TRUE(icon->alphaBlended);
    // PNG is lossless, so the whole picture must match, including the body's partial alpha 0xC0.
    EXPECT_EQ(icon->image, picture);
}

TEST(IcoLoader, DrawingSizePicksTheClosestEntryAndScales) {
    const Bitmap small = arrow(16, 0xFF00FF00), standard = arrow(32, 0xFF0000FF), large = arrow(48, 0xFFFF0000);
    // The 32 x 32 entry wins over nearer-in-order ones; among equal sizes the 32-bit one.
    Bytes file = authoring::encodeIco({iconImage(small, 32), iconImage(standard, 8), iconImage(large, 32), iconImage(standard, 32)});
    auto icon = loadIconForDrawing(file);
    ASSERT_TRUE(icon.ok()) << icon.error().message;
    // Both 32 x 32 entries show the same picture, so this flag is what tells that the 32-bit one
    // was taken and not the 8-bit one.
    EXPECT_TRUE(icon->alphaBlended);
    EXPECT_EQ(icon->image, standard);

    // Only 16 x 16: each pixel doubled.
    auto scaled = loadIconForDrawing(authoring::encodeIco({iconImage(small, 32)}));
    ASSERT_TRUE(scaled.ok());
    ASSERT_EQ(scaled->image.width, kStandardIconSize);
    for (std::int32_t y = 0; y < 32; ++y) {
        for (std::int32_t x = 0; x < 32; ++x) ASSERT_EQ(scaled->image.at(x, y), small.at(x / 2, y / 2));
    }
    // Only 48 x 48 (the nearer of 16 and 48 when 16 is missing): scaled down.
    auto down = loadIconForDrawing(authoring::encodeIco({iconImage(large, 24)}));
    ASSERT_TRUE(down.ok());
    EXPECT_EQ(down->image.width, 32);
    // Scaling takes a source pixel without mixing: 31 * 48 / 32 is 46 in whole numbers.
    EXPECT_EQ(down->image.at(31, 31), large.at(46, 46));
}

struct BadIcon {
    const char* name;
    Bytes file;
    const char* text;
};

// Writes v in little-endian order into a copy, so the caller's file stays intact. The four bytes
// from `at` must exist. 0x00030000 at 0 becomes 00 00 03 00: reserved word 0, type 3.
Bytes patched32(Bytes file, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return file;
}

TEST(IcoLoader, RefusesMalformedFilesWithClearErrors) {
    // Layout that the patches below rely on: 6 bytes of directory header and one 16-byte entry,
    // with its data size at 6 + 8 and data offset at 6 + 12, then the image at 22. The image is a
    // 40-byte header, 1024 bytes of palette, 64 of colour rows and 32 of AND mask (8 rows padded
    // to 4 bytes).
    const Bytes good = authoring::encodeIco({iconImage(arrow(8), 8)});
    const Bytes png = authoring::encodeIco({iconImage(arrow(8), 32, true)});
    Bytes cutMask = good;
    cutMask.resize(cutMask.size() - 2);
    // The entry's size must shrink with the file; otherwise the entry would be refused as lying
    // outside the file before the mask is looked at.
    cutMask = patched32(cutMask, 6 + 8, static_cast<std::uint32_t>(cutMask.size() - 22));
    Bytes badPng = png;
    // Behind the 8-byte signature, the chunk's length and type and the 4-byte width, byte 20 of a
    // PNG is the top byte of the height.
    badPng[22 + 20] ^= 0xFF;  // inside IHDR: its CRC no longer matches
    // The size 0xFFFFFFF0 is chosen to wrap: added to offset 22 in 32 bits it gives 6, which would
    // seem to fit. As a signed height the same value is -16.
    const BadIcon cases[] = {
        {"empty", {}, "too short"},
        {"wrong type", patched32(good, 0, 0x00030000), "not an icon"},
        {"no images", Bytes{0, 0, 1, 0, 0, 0}, "no images"},
        {"directory past the end", Bytes{0, 0, 1, 0, 3, 0, 16, 16}, "3 entries runs past"},
        {"image offset past the end", patched32(good, 6 + 12, 100000), "lies outside"},
        {"image size past the end", patched32(good, 6 + 8, 0xFFFFFFF0), "lies outside"},
        {"image size zero", patched32(good, 6 + 8, 0), "lies outside"},
        {"AND mask cut", cutMask, "AND mask needs 32 bytes"},
        {"colour rows cut", patched32(good, 6 + 8, 40 + 1024 + 10), "colour rows need 64 bytes"},
        {"header size", patched32(good, 22, 7), "header size 7"},
        {"negative height", patched32(good, 22 + 8, 0xFFFFFFF0), "not positive"},
        {"damaged PNG", badPng, "PNG"},
    };
    for (const BadIcon& c : cases) {
        auto icon = loadIconForDrawing(c.file);
        ASSERT_FALSE(icon.ok()) << c.name;
        EXPECT_NE(icon.error().message.find(c.text), std::string::npos)
            << c.name << ": \"" << icon.error().message << "\" lacks \"" << c.text << "\"";
    }
}

}  // namespace
}  // namespace sr
