#include "ui/key_frame_bar.h"

#include <QPainter>
#include <algorithm>

#include "engine/playback_contract.h"
#include "ui/canvas_image.h"

namespace sr::ui {

namespace {

// A line as the platform's pen draws it: `width` pixels wide about x, from y0 up to (not
// including) y1.
void verticalLine(QPainter& p, std::int32_t x, std::int32_t y0, std::int32_t y1, std::int32_t width,
                  const QColor& colour) {
    p.fillRect(x - width / 2, y0, width, y1 - y0, colour);
}

}  // namespace

KeyFrameBar::KeyFrameBar(CanvasImage& image, engine::PlaybackSession& playback)
    : span(image.canvas().width() - 2), image_(image), playback_(playback) {}

float KeyFrameBar::step() const {
    return markCount > 1 ? static_cast<float>(span) / static_cast<float>(markCount - 1) : static_cast<float>(span);
}

std::int32_t KeyFrameBar::tickX(std::int32_t i) const {
    return static_cast<std::int32_t>(static_cast<float>(i) * step() + 1.0f);
}

std::int32_t KeyFrameBar::keyFrameAt(std::int32_t x) const {
    const auto k = static_cast<std::int32_t>(static_cast<float>(x) / step() + 0.5f);
    return std::min(k, markCount - 1);
}

void KeyFrameBar::press(std::int32_t x) {
    dragging = true;
    target = std::max(keyFrameAt(x), 0);
    draw();
}

void KeyFrameBar::move(std::int32_t x) {
    if (!dragging || x < 1 || x > span + 1) return;
    target = keyFrameAt(x);
    draw();
}

void KeyFrameBar::release() {
    dragging = false;
    if (target == current) {
        target = -1;
        draw();
        return;
    }
    // A release without a press before it (the press went to another window) has no target.
    if (target < 0) return;
    current = target;
    target = -1;
    draw();
    playback_.run(engine::PlaybackCommand::KeyFrame, current);
}

void KeyFrameBar::draw() {
    QImage& canvas = image_.canvas();
    const int w = canvas.width();
    const int h = canvas.height();
    {
        QPainter p(&canvas);
        p.fillRect(0, 0, w, h, image_.palette().color(QPalette::Button));
        // The scale: a blue band from (1, 5) to (W - 1, 10), right and bottom edges excluded.
        p.fillRect(1, 5, w - 2, 5, Qt::blue);
        const std::int32_t tickWidth = step() > 5.0f ? 2 : 1;
        for (std::int32_t i = 0; i < markCount; ++i) verticalLine(p, tickX(i), 11, 14, tickWidth, Qt::red);
        verticalLine(p, tickX(current), 1, 15, 2, Qt::red);
        if (target >= 0) verticalLine(p, tickX(target), 1, 15, 2, Qt::blue);
    }
    image_.update();
}

}  // namespace sr::ui
