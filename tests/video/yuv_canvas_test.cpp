// The canvas of the video: colour conversion, centring and padding, and the row-pair updates that
// must leave exactly what a whole conversion would.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "video/yuv_canvas.h"

namespace sr::video {
namespace {

struct ColourCase {
    std::uint32_t argb;
    int y, u, v;
};

TEST(YuvConversion, StudioRangeValuesOfPrimaries) {
    // BT.601 limited range, as every H.264 player reads a stream tagged so.
    const ColourCase cases[] = {
        {argb(0, 0, 0), 16, 128, 128},       {argb(255, 255, 255), 235, 128, 128},
        {argb(255, 0, 0), 82, 90, 240},      {argb(0, 255, 0), 144, 54, 34},
        {argb(0, 0, 255), 41, 240, 110},     {argb(128, 128, 128), 126, 128, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.argb);
        EXPECT_EQ(lumaOf(c.argb), c.y);
        std::uint8_t u = 0, v = 0;
        const std::uint32_t r = (c.argb >> 16) & 0xFF, g = (c.argb >> 8) & 0xFF, b = c.argb & 0xFF;
        chromaOfSum(4 * r, 4 * g, 4 * b, u, v);
        EXPECT_NEAR(u, c.u, 1);
        EXPECT_NEAR(v, c.v, 1);
    }
}

// The picture canvas and its YUV form, driven as the export drives them: each picture put, the
// changed rows converted, the changes forgotten.
struct Canvases {
    Canvases(std::int32_t width, std::int32_t height) : pictures({width, height}), yuvCanvas(width, height) {}
    void beginPictures(std::int32_t width, std::int32_t height) { pictures.beginPictures(width, height); }
    bool put(const Bitmap& picture) {
        const bool changed = pictures.put(picture);
        yuvCanvas.update(pictures);
        pictures.forgetChanges();
        return changed;
    }
    const Bitmap& rgb() const { return pictures.pixels(); }
    const Yuv420Image& yuv() const { return yuvCanvas.yuv(); }
    std::int32_t pictureLeft() const { return pictures.pictureLeft(); }
    std::int32_t pictureTop() const { return pictures.pictureTop(); }

    engine::PictureCanvas pictures;
    YuvCanvas yuvCanvas;
};

TEST(YuvCanvas, PictureIsCentredAndTheRestIsBlack) {
    Canvases canvas(8, 6);
    canvas.beginPictures(3, 3);
    EXPECT_EQ(canvas.pictureLeft(), 2);
    EXPECT_EQ(canvas.pictureTop(), 1);
    Bitmap white(3, 3, argb(255, 255, 255));
    EXPECT_TRUE(canvas.put(white));
    for (std::int32_t y = 0; y < 6; ++y) {
        for (std::int32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 4;
            EXPECT_EQ(canvas.rgb().at(x, y), inside ? argb(255, 255, 255) : argb(0, 0, 0)) << x << "," << y;
            EXPECT_EQ(canvas.yuv().y[static_cast<std::size_t>(y * 8 + x)], inside ? 235 : 16) << x << "," << y;
        }
    }
    // An odd picture in a canvas one larger keeps its first column and row: padded, not cropped.
    Canvases padded(4, 4);
    padded.beginPictures(3, 3);
    EXPECT_EQ(padded.pictureLeft(), 0);
    EXPECT_EQ(padded.pictureTop(), 0);
}

TEST(YuvCanvas, UnchangedPictureReportsNoChange) {
    Canvases canvas(4, 4);
    canvas.beginPictures(4, 4);
    Bitmap p(4, 4, argb(10, 20, 30));
    EXPECT_TRUE(canvas.put(p));
    EXPECT_FALSE(canvas.put(p));
    p.row(3)[3] = argb(11, 20, 30);
    EXPECT_TRUE(canvas.put(p));
}

TEST(YuvCanvas, UpdatesOfChangedRowsEqualAWholeConversion) {
    // A sequence of pictures changing in random rectangles: after each, the canvas that converted
    // only what changed equals a fresh canvas given the same picture once.
    std::mt19937 random(7);
    const std::int32_t w = 37, h = 29;
    Canvases running(38, 30);
    running.beginPictures(w, h);
    Bitmap picture(w, h, argb(1, 2, 3));
    for (int step = 0; step < 60; ++step) {
        const auto x0 = static_cast<std::int32_t>(random() % w), y0 = static_cast<std::int32_t>(random() % h);
        const auto x1 = x0 + static_cast<std::int32_t>(random() % (w - x0)), y1 = y0 + static_cast<std::int32_t>(random() % (h - y0));
        const std::uint32_t colour = 0xFF000000u | (random() & 0xFFFFFFu);
        for (std::int32_t y = y0; y <= y1; ++y)
            for (std::int32_t x = x0; x <= x1; ++x) picture.row(y)[x] = colour;
        running.put(picture);
        Canvases fresh(38, 30);
        fresh.beginPictures(w, h);
        fresh.put(picture);
        ASSERT_EQ(running.yuv().y, fresh.yuv().y) << "step " << step;
        ASSERT_EQ(running.yuv().u, fresh.yuv().u) << "step " << step;
        ASSERT_EQ(running.yuv().v, fresh.yuv().v) << "step " << step;
    }
}

TEST(YuvCanvas, CopiesGoingRoundAreBroughtUpToDateByTheRowsChangedSince) {
    // The encoder's buffers go round: each is refreshed when its turn comes, after the canvas has
    // changed several times, and must then equal the canvas; rows beyond the planes' width (the
    // stride's padding) stay untouched.
    for (std::size_t copies : {1u, 2u, 3u, 5u}) {
        SCOPED_TRACE(copies);
        std::mt19937 random(11);
        const std::int32_t w = 38, h = 30, pad = 5;
        Canvases canvas(w, h);
        canvas.beginPictures(w - 1, h - 1);
        struct Copy {
            std::vector<std::uint8_t> planes[3];
            std::uint64_t copied = 0;
        };
        std::vector<Copy> ring(copies);
        for (Copy& c : ring) {
            c.planes[0].assign(static_cast<std::size_t>((w + pad) * h), 0xAB);
            c.planes[1].assign(static_cast<std::size_t>((w / 2 + pad) * (h / 2)), 0xAB);
            c.planes[2].assign(static_cast<std::size_t>((w / 2 + pad) * (h / 2)), 0xAB);
        }
        Bitmap picture(w - 1, h - 1, argb(1, 2, 3));
        for (int step = 0; step < 40; ++step) {
            const auto y0 = static_cast<std::int32_t>(random() % (h - 1));
            const auto y1 = y0 + static_cast<std::int32_t>(random() % 4);
            const std::uint32_t colour = 0xFF000000u | (random() & 0xFFFFFFu);
            for (std::int32_t y = y0; y <= y1 && y < h - 1; ++y)
                for (std::int32_t x = 0; x < w - 1; x += 3) picture.row(y)[x] = colour;
            canvas.put(picture);

            Copy& c = ring[static_cast<std::size_t>(step) % copies];
            Yuv420Planes planes;
            const std::int32_t strides[3] = {w + pad, w / 2 + pad, w / 2 + pad};
            for (int p = 0; p < 3; ++p) {
                planes.data[p] = c.planes[p].data();
                planes.stride[p] = strides[p];
            }
            c.copied = canvas.yuvCanvas.refresh(planes, c.copied);
            const std::vector<std::uint8_t>* whole[3] = {&canvas.yuv().y, &canvas.yuv().u, &canvas.yuv().v};
            for (int p = 0; p < 3; ++p) {
                const std::int32_t width = p ? w / 2 : w, rows = p ? h / 2 : h;
                for (std::int32_t y = 0; y < rows; ++y) {
                    const std::uint8_t* row = c.planes[p].data() + static_cast<std::size_t>(y * strides[p]);
                    ASSERT_TRUE(std::equal(row, row + width, whole[p]->begin() + y * width))
                        << "step " << step << ", plane " << p << ", row " << y;
                    ASSERT_TRUE(std::all_of(row + width, row + strides[p], [](std::uint8_t b) { return b == 0xAB; }))
                        << "step " << step << ", plane " << p << ", row " << y;
                }
            }
        }
    }
}

TEST(YuvCanvas, NewSectionClearsWhatThePreviousLeft) {
    Canvases canvas(10, 10);
    canvas.beginPictures(10, 10);
    canvas.put(Bitmap(10, 10, argb(255, 255, 255)));
    canvas.beginPictures(4, 4);
    canvas.put(Bitmap(4, 4, argb(255, 255, 255)));
    EXPECT_EQ(canvas.rgb().at(0, 0), argb(0, 0, 0));
    EXPECT_EQ(canvas.yuv().y[0], 16);
    EXPECT_EQ(canvas.yuv().y[5 * 10 + 5], 235);
}

}  // namespace
}  // namespace sr::video
