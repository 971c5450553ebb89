// 0xAARRGGBB words as the R, G, B, A bytes a page's canvas and an encoder take.

#include <gtest/gtest.h>

#include <vector>

#include "base/rgba_pixels.h"

namespace sr {
namespace {

TEST(RgbaPixels, ChannelsInByteOrderAndAlwaysOpaque) {
    struct Case {
        std::uint32_t word;
        std::uint8_t r, g, b;
    };
    const Case cases[] = {
        {0xFF102030u, 0x10, 0x20, 0x30},
        {0x00FFFFFFu, 0xFF, 0xFF, 0xFF},  // a transparent word still leaves opaque
        {0x80FF0000u, 0xFF, 0x00, 0x00},
        {0xFF0000FEu, 0x00, 0x00, 0xFE},
    };
    std::vector<std::uint32_t> words;
    for (const Case& c : cases) words.push_back(c.word);
    std::vector<std::uint8_t> bytes(words.size() * 4 + 1, 0xAB);
    copyAsRgba(words, bytes.data());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bytes[4 * i + 0], cases[i].r);
        EXPECT_EQ(bytes[4 * i + 1], cases[i].g);
        EXPECT_EQ(bytes[4 * i + 2], cases[i].b);
        EXPECT_EQ(bytes[4 * i + 3], 0xFF);
    }
    EXPECT_EQ(bytes.back(), 0xAB);  // nothing written past the last pixel
}

TEST(RgbaPixels, OnePixelAnswersThePlaceOfTheNext) {
    std::uint8_t bytes[8] = {};
    std::uint8_t* next = putRgba(0xFF010203u, bytes);
    ASSERT_EQ(next, bytes + 4);
    next = putRgba(0xFF040506u, next);
    EXPECT_EQ(next, bytes + 8);
    EXPECT_EQ(bytes[4], 4);
    EXPECT_EQ(bytes[6], 6);
}

}  // namespace
}  // namespace sr
