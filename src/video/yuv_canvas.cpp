#include "video/yuv_canvas.h"

#include <cassert>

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
}

void YuvCanvas::update(const engine::PictureCanvas& canvas) {
    const Bitmap& pixels = canvas.pixels();
    assert(pixels.width == yuv_.width && pixels.height == yuv_.height);
    const std::vector<std::uint8_t>& changed = canvas.changedRows();
    for (std::int32_t pair = 0; pair < yuv_.height / 2; ++pair) {
        if (changed[static_cast<std::size_t>(2 * pair)] || changed[static_cast<std::size_t>(2 * pair + 1)])
            convertRowPair(pixels, pair);
    }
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
