#pragma once
// The canvas as the encoder takes it: YUV 4:2:0 (BT.601, limited range: what H.264 players assume
// for such a stream when told so), kept up to date with a PictureCanvas by converting only the row
// pairs that hold a changed row.

#include <cstdint>
#include <vector>

#include "engine/frame_composer.h"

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

// The planes of a YUV 4:2:0 picture of the canvas's size kept elsewhere (an encoder's frame, say):
// Y, U and V, each with its rows `stride` bytes apart.
struct Yuv420Planes {
    std::uint8_t* data[3] = {};
    std::int32_t stride[3] = {};
};

class YuvCanvas {
public:
    YuvCanvas(std::int32_t width, std::int32_t height);  // both even and positive; black

    // Converts the row pairs of `canvas` (of this size) that hold a row changed since it last
    // forgot its changes. Seeing every change of the canvas keeps the two equal.
    void update(const engine::PictureCanvas& canvas);

    const Yuv420Image& yuv() const { return yuv_; }

    // Brings a copy of the canvas up to date by copying the row pairs converted since it was
    // made, which was when refresh answered `copied` (0 for a copy never made). Answers the number
    // to give next time.
    std::uint64_t refresh(const Yuv420Planes& copy, std::uint64_t copied) const;

private:
    void convertRowPair(const Bitmap& pixels, std::int32_t pair);

    Yuv420Image yuv_;
    std::uint64_t updates_ = 1;             // the black canvas it starts with is the first
    std::vector<std::uint64_t> pairAt_;     // per row pair, the update that last converted it
};

}  // namespace sr::video
