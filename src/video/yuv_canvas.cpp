#include "video/yuv_canvas.h"

#include <cassert>
#include <cstring>

namespace sr::video {

namespace {

constexpr std::uint32_t red(std::uint32_t p) { return (p >> 16) & 0xFF; }
constexpr std::uint32_t green(std::uint32_t p) { return (p >> 8) & 0xFF; }
constexpr std::uint32_t blue(std::uint32_t p) { return p & 0xFF; }

}  // namespace

YuvCanvas::YuvCanvas(std::int32_t width, std::int32_t height) {
    assert(width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0);
    yuv_.width = width;
    yuv_.height = height;
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    yuv_.y.assign(w * h, 16);
    yuv_.u.assign(w / 2 * h / 2, 128);
    yuv_.v.assign(w / 2 * h / 2, 128);
    pairAt_.assign(h / 2, updates_);
}

void YuvCanvas::update(const engine::PictureCanvas& canvas) {
    const Bitmap& pixels = canvas.pixels();
    assert(pixels.width == yuv_.width && pixels.height == yuv_.height);
    const std::vector<std::uint8_t>& changed = canvas.changedRows();
    ++updates_;
    for (std::int32_t pair = 0; pair < yuv_.height / 2; ++pair) {
        if (changed[static_cast<std::size_t>(2 * pair)] || changed[static_cast<std::size_t>(2 * pair + 1)]) {
            convertRowPair(pixels, pair);
            pairAt_[static_cast<std::size_t>(pair)] = updates_;
        }
    }
}

std::uint64_t YuvCanvas::refresh(const Yuv420Planes& copy, std::uint64_t copied) const {
    const auto w = static_cast<std::size_t>(yuv_.width);
    for (std::size_t pair = 0; pair < pairAt_.size(); ++pair) {
        if (pairAt_[pair] <= copied) continue;
        for (std::size_t row = 2 * pair; row < 2 * pair + 2; ++row)
            std::memcpy(copy.data[0] + row * static_cast<std::size_t>(copy.stride[0]), yuv_.y.data() + row * w, w);
        std::memcpy(copy.data[1] + pair * static_cast<std::size_t>(copy.stride[1]), yuv_.u.data() + pair * (w / 2), w / 2);
        std::memcpy(copy.data[2] + pair * static_cast<std::size_t>(copy.stride[2]), yuv_.v.data() + pair * (w / 2), w / 2);
    }
    return updates_;
}

void YuvCanvas::convertRowPair(const Bitmap& pixels, std::int32_t pair) {
    const std::int32_t width = pixels.width;
    const std::uint32_t* top = pixels.row(2 * pair);
    const std::uint32_t* bottom = pixels.row(2 * pair + 1);
    std::uint8_t* yTop = yuv_.y.data() + static_cast<std::size_t>(2 * pair) * width;
    std::uint8_t* yBottom = yTop + width;
    std::uint8_t* u = yuv_.u.data() + static_cast<std::size_t>(pair) * (width / 2);
    std::uint8_t* v = yuv_.v.data() + static_cast<std::size_t>(pair) * (width / 2);
    for (std::int32_t x = 0; x < width; ++x) {
        yTop[x] = lumaOf(top[x]);
        yBottom[x] = lumaOf(bottom[x]);
    }
    for (std::int32_t x = 0; x < width / 2; ++x) {
        const std::uint32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
        chromaOfSum(red(a) + red(b) + red(c) + red(d), green(a) + green(b) + green(c) + green(d),
                    blue(a) + blue(b) + blue(c) + blue(d), u[x], v[x]);
    }
}

}  // namespace sr::video
