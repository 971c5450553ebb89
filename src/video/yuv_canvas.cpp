#include "video/yuv_canvas.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace sr::video {

namespace {

constexpr std::uint32_t red(std::uint32_t p) { return (p >> 16) & 0xFF; }
constexpr std::uint32_t green(std::uint32_t p) { return (p >> 8) & 0xFF; }
constexpr std::uint32_t blue(std::uint32_t p) { return p & 0xFF; }

}  // namespace

CanvasSize canvasFor(const std::vector<CanvasSize>& pictureSizes) {
    CanvasSize size;
    for (const auto& s : pictureSizes) {
        size.width = std::max(size.width, s.width);
        size.height = std::max(size.height, s.height);
    }
    size.width += size.width & 1;
    size.height += size.height & 1;
    return size;
}

YuvCanvas::YuvCanvas(std::int32_t width, std::int32_t height) : rgb_(width, height) {
    assert(width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0);
    yuv_.width = width;
    yuv_.height = height;
    const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    yuv_.y.assign(w * h, 16);
    yuv_.u.assign(w / 2 * h / 2, 128);
    yuv_.v.assign(w / 2 * h / 2, 128);
    dirtyPairs_.assign(h / 2, 0);
}

void YuvCanvas::beginPictures(std::int32_t pictureWidth, std::int32_t pictureHeight) {
    assert(pictureWidth <= rgb_.width && pictureHeight <= rgb_.height);
    pictureWidth_ = pictureWidth;
    pictureHeight_ = pictureHeight;
    left_ = (rgb_.width - pictureWidth) / 2;
    top_ = (rgb_.height - pictureHeight) / 2;
    std::fill(rgb_.pixels.begin(), rgb_.pixels.end(), 0xFF000000u);
    std::fill(yuv_.y.begin(), yuv_.y.end(), 16);
    std::fill(yuv_.u.begin(), yuv_.u.end(), 128);
    std::fill(yuv_.v.begin(), yuv_.v.end(), 128);
}

bool YuvCanvas::put(const Bitmap& picture) {
    assert(picture.width == pictureWidth_ && picture.height == pictureHeight_);
    const std::size_t rowBytes = static_cast<std::size_t>(pictureWidth_) * sizeof(std::uint32_t);
    bool changed = false;
    for (std::int32_t y = 0; y < pictureHeight_; ++y) {
        std::uint32_t* dest = rgb_.row(top_ + y) + left_;
        const std::uint32_t* src = picture.row(y);
        if (std::memcmp(dest, src, rowBytes) == 0) continue;
        std::memcpy(dest, src, rowBytes);
        dirtyPairs_[static_cast<std::size_t>((top_ + y) / 2)] = 1;
        changed = true;
    }
    if (!changed) return false;
    for (std::int32_t pair = 0; pair < rgb_.height / 2; ++pair) {
        if (!dirtyPairs_[static_cast<std::size_t>(pair)]) continue;
        convertRowPair(pair);
        dirtyPairs_[static_cast<std::size_t>(pair)] = 0;
    }
    return true;
}

void YuvCanvas::convertRowPair(std::int32_t pair) {
    const std::int32_t width = rgb_.width;
    const std::uint32_t* top = rgb_.row(2 * pair);
    const std::uint32_t* bottom = rgb_.row(2 * pair + 1);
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
