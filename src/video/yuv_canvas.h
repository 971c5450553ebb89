#pragma once
// The picture that goes into the video: a canvas of even width and height, black where no picture
// covers it, with each section's shown picture centred on it, kept both as 32-bit pixels and as
// YUV 4:2:0 (BT.601, limited range: what H.264 players assume for such a stream when told so).
//
// Consecutive frames of a screen recording differ in a few rows at most, so the canvas compares each
// new picture with the one before, row by row, and converts only the row pairs that changed.

#include <cstdint>
#include <vector>

#include "container/bitmap.h"

namespace sr::video {

struct Yuv420Image {
    std::int32_t width = 0;   // even
    std::int32_t height = 0;  // even
    std::vector<std::uint8_t> y;  // width × height
    std::vector<std::uint8_t> u;  // width/2 × height/2
    std::vector<std::uint8_t> v;  // width/2 × height/2
};

// The BT.601 limited-range luma of one pixel.
inline std::uint8_t lumaOf(std::uint32_t p) {
    const std::uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}

// The chroma of a 2 × 2 block from the sums of its four pixels' channels: the formula on their
// mean, with the division folded into the final (rounded) shift.
inline void chromaOfSum(std::uint32_t sumR, std::uint32_t sumG, std::uint32_t sumB, std::uint8_t& u, std::uint8_t& v) {
    const auto r = static_cast<std::int32_t>(sumR), g = static_cast<std::int32_t>(sumG), b = static_cast<std::int32_t>(sumB);
    u = static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 512) >> 10) + 128);
    v = static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 512) >> 10) + 128);
}

// The smallest even size that holds every picture of the given sizes (each side the largest of its
// kind, rounded up to even).
struct CanvasSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};
CanvasSize canvasFor(const std::vector<CanvasSize>& pictureSizes);

class YuvCanvas {
public:
    YuvCanvas(std::int32_t width, std::int32_t height);  // both even and positive

    // The next pictures have this size and are centred: the canvas turns black and the place of
    // the picture is set (the size fits the canvas).
    void beginPictures(std::int32_t pictureWidth, std::int32_t pictureHeight);
    // Puts the next picture (of the size given to beginPictures) on the canvas; answers whether
    // the canvas changed.
    bool put(const Bitmap& picture);

    const Yuv420Image& yuv() const { return yuv_; }
    const Bitmap& rgb() const { return rgb_; }
    std::int32_t pictureLeft() const { return left_; }
    std::int32_t pictureTop() const { return top_; }

private:
    void convertRowPair(std::int32_t pair);

    Bitmap rgb_;
    Yuv420Image yuv_;
    std::int32_t left_ = 0;
    std::int32_t top_ = 0;
    std::int32_t pictureWidth_ = 0;
    std::int32_t pictureHeight_ = 0;
    std::vector<std::uint8_t> dirtyPairs_;
};

}  // namespace sr::video
