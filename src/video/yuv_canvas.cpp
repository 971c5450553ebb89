/*
 * Keeps a YUV 4:2:0 image in step with an RGB canvas and passes its changes on to copies held
 * elsewhere. update() converts the row pairs with a changed row and stamps them with a rising
 * number; refresh() copies the pairs stamped later than the number its caller brings. Each copy
 * has its own number, so several can be refreshed independently. The unit is a pair because one
 * chroma row covers two picture rows.
 */
#include "video/yuv_canvas.h"

#include <cassert>
#include <cstring>

namespace sr::video {

namespace {

constexpr std::uint32_t red(std::uint32_t p) { return (p >> 16) & 0xFF; }
constexpr std::uint32_t green(std::uint32_t p) { return (p >> 8) & 0xFF; }
constexpr std::uint32_t blue(std::uint32_t p) { return p & 0xFF; }

// The conversion is most of what the export's composing thread computes itself; on x86-64 it is
// also compiled for AVX2, which runs it in about half the time, and the processor picks the build
// it runs when the program starts. The arithmetic is the same integer code: so are the results.
#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define SR_ALSO_FOR_AVX2 __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef SR_ALSO_FOR_AVX2
#define SR_ALSO_FOR_AVX2
#endif

SR_ALSO_FOR_AVX2
void convertRows(const std::uint32_t* top, const std::uint32_t* bottom, std::int32_t width, std::uint8_t* yTop,
                 std::uint8_t* yBottom, std::uint8_t* u, std::uint8_t* v) {
    for (std::int32_t x = 0; x < width; ++x) {
        yTop[x] = lumaOf(top[x]);
        yBottom[x] = lumaOf(bottom[x]);
    }
    for (std::int32_t x = 0; x < width / 2; ++x) {
        const std::uint32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
        // The sums go in undivided, up to 1020 a channel. Four pure red pixels give u = 90 and v =
        // 240; four white ones give 128 for both.
        chromaOfSum(red(a) + red(b) + red(c) + red(d), green(a) + green(b) + green(c) + green(d),
                    blue(a) + blue(b) + blue(c) + blue(d), u[x], v[x]);
    }
}

}  // namespace

YuvCanvas::YuvCanvas(std::int32_t width, std::int32_t height) {
    assert(width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0);
    yuv_.width = width;
    yuv_.height = height;
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    // Black in limited range is luma 16 with neutral chroma 128, just what converting a zero pixel
    // gives.
    yuv_.y.assign(w * h, 16);
    yuv_.u.assign(w / 2 * h / 2, 128);
    yuv_.v.assign(w / 2 * h / 2, 128);
    // Stamped 1, so a copy that brings 0 receives every pair, even those never converted.
    pairAt_.assign(h / 2, updates_);
}

void YuvCanvas::update(const engine::PictureCanvas& canvas) {
    const Bitmap& pixels = canvas.pixels();
    assert(pixels.width == yuv_.width && pixels.height == yuv_.height);
    const std::vector<std::uint8_t>& changed = canvas.changedRows();
    // Raised before the loop so that new stamps exceed any number refresh() has answered so far.
    ++updates_;
    for (std::int32_t pair = 0; pair < yuv_.height / 2; ++pair) {
        // One changed row converts both, since their chroma is shared.
        if (changed[static_cast<std::size_t>(2 * pair)] || changed[static_cast<std::size_t>(2 * pair + 1)]) {
            convertRowPair(pixels, pair);
            pairAt_[static_cast<std::size_t>(pair)] = updates_;
        }
    }
}

std::uint64_t YuvCanvas::refresh(const Yuv420Planes& copy, std::uint64_t copied) const {
    const auto w = static_cast<std::size_t>(yuv_.width);
    for (std::size_t pair = 0; pair < pairAt_.size(); ++pair) {
        // A pair stamped 5 is skipped for a copy at 5 and copied for one at 4.
        if (pairAt_[pair] <= copied) continue;
        for (std::size_t row = 2 * pair; row < 2 * pair + 2; ++row)
            std::memcpy(copy.data[0] + row * static_cast<std::size_t>(copy.stride[0]), yuv_.y.data() + row * w, w);
        // Goes row by row because the copy's stride may differ from the width.
        std::memcpy(copy.data[1] + pair * static_cast<std::size_t>(copy.stride[1]), yuv_.u.data() + pair * (w / 2), w / 2);
        std::memcpy(copy.data[2] + pair * static_cast<std::size_t>(copy.stride[2]), yuv_.v.data() + pair * (w / 2), w / 2);
    }
    return updates_;
}

void YuvCanvas::convertRowPair(const Bitmap& pixels, std::int32_t pair) {
    const std::int32_t width = pixels.width;
    // At width 640, pair 3 starts at luma byte 3840 and chroma byte 960.
    std::uint8_t* yTop = yuv_.y.data() + static_cast<std::size_t>(2 * pair) * width;
    convertRows(pixels.row(2 * pair), pixels.row(2 * pair + 1), width, yTop, yTop + width,
                yuv_.u.data() + static_cast<std::size_t>(pair) * (width / 2),
                yuv_.v.data() + static_cast<std::size_t>(pair) * (width / 2));
}

}  // namespace sr::video
