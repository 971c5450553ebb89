#include "engine/presentation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "container/ico_loader.h"

namespace sr::engine {

namespace {

// Pixel positions computed in floating point are truncated toward zero; values beyond the 32-bit
// range (a cursor at a huge recorded position) saturate instead of overflowing.
std::int32_t truncToInt(double v) {
    if (std::isnan(v)) return 0;
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::trunc(std::clamp(v, lo, hi)));
}

std::int32_t saturate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Copies the rectangle of `src` at (x, y) with the size of `dst` into `dst` at (0, 0). Pixels of
// `dst` whose source lies outside `src` keep their value: they are never drawn back, as drawing
// `dst` at (x, y) clips them away again.
void copyRect(const Bitmap& src, std::int32_t x, std::int32_t y, Bitmap& dst) {
    if (src.empty() || dst.empty()) return;
    const std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(static_cast<std::int64_t>(x) + dst.width, src.width);
    const std::int64_t y1 = std::min<std::int64_t>(static_cast<std::int64_t>(y) + dst.height, src.height);
    if (x0 >= x1 || y0 >= y1) return;
    for (std::int64_t row = y0; row < y1; ++row) {
        std::memcpy(dst.row(static_cast<std::int32_t>(row - y)) + (x0 - x), src.row(static_cast<std::int32_t>(row)) + x0,
                    static_cast<std::size_t>(x1 - x0) * 4);
    }
}

// Nearest-neighbour stretch of `src` over the whole of `dst`, dropping or repeating rows and
// columns as StretchBlt's colour-on-colour mode does. Where `patch` is given, source pixels inside
// the patch's rectangle at (patchX, patchY) are taken from the patch instead.
void stretchNearest(const Bitmap& src, Bitmap& dst, const Bitmap* patch = nullptr, std::int32_t patchX = 0,
                    std::int32_t patchY = 0) {
    if (src.empty() || dst.empty()) return;
    std::vector<std::int32_t> column(static_cast<std::size_t>(dst.width));
    for (std::int32_t x = 0; x < dst.width; ++x)
        column[static_cast<std::size_t>(x)] =
            static_cast<std::int32_t>(static_cast<std::int64_t>(x) * src.width / dst.width);
    const bool sameWidth = src.width == dst.width;
    for (std::int32_t y = 0; y < dst.height; ++y) {
        const auto sy = static_cast<std::int32_t>(static_cast<std::int64_t>(y) * src.height / dst.height);
        const std::uint32_t* s = src.row(sy);
        std::uint32_t* d = dst.row(y);
        const std::int64_t py = static_cast<std::int64_t>(sy) - patchY;
        if (patch && py >= 0 && py < patch->height) {
            const std::uint32_t* p = patch->row(static_cast<std::int32_t>(py));
            for (std::int32_t x = 0; x < dst.width; ++x) {
                const std::int32_t sx = column[static_cast<std::size_t>(x)];
                const std::int64_t px = static_cast<std::int64_t>(sx) - patchX;
                d[x] = px >= 0 && px < patch->width ? p[px] : s[sx];
            }
        } else if (sameWidth) {
            std::memcpy(d, s, static_cast<std::size_t>(dst.width) * 4);
        } else {
            for (std::int32_t x = 0; x < dst.width; ++x) d[x] = s[column[static_cast<std::size_t>(x)]];
        }
    }
}

// The time display: 10-point bold Song face, red, its text starting 100 pixels left of the display
// image's right edge.
const FontSpec kTimeFont{"宋体", 10, true};
constexpr std::uint32_t kTimeColour = colourRef(255, 0, 0);
constexpr std::int32_t kTimeRightOffset = 100;

// Click marks: a circle of radius 15 (and one of radius 20 for kind "3") around the clicked spot,
// yellow for kind "2", else red, drawn with a 2-pixel pen.
constexpr std::uint32_t kClickRed = colourRef(255, 0, 0);
constexpr std::uint32_t kClickYellow = colourRef(255, 255, 0);
constexpr std::int32_t kClickPen = 2;

}  // namespace

DisplayArea layoutDisplayArea(std::int32_t referenceWidth, std::int32_t referenceHeight, std::int32_t frameWidth,
                              std::int32_t frameHeight) {
    DisplayArea a;
    if (referenceWidth < frameWidth) {
        a.left = 0;
        a.width = referenceWidth;
    } else {
        a.left = saturate((static_cast<std::int64_t>(referenceWidth) - frameWidth) / 2);
        a.width = frameWidth;
    }
    if (referenceHeight < frameHeight) {
        a.top = 0;
        a.height = referenceHeight;
    } else {
        a.top = saturate((static_cast<std::int64_t>(referenceHeight) - frameHeight) / 2);
        a.height = frameHeight;
    }
    a.width = std::max(a.width, 0);
    a.height = std::max(a.height, 0);
    return a;
}

bool stretchNeeded(std::int32_t referenceWidth, std::int32_t referenceHeight, std::int32_t frameWidth,
                   std::int32_t frameHeight, std::uint32_t autoScale) {
    return (referenceWidth < frameWidth || referenceHeight < frameHeight) && autoScale == 1;
}

Presentation::Presentation(OverlayPainter& painter) : painter_(&painter) {}
Presentation::~Presentation() = default;
Presentation::Presentation(Presentation&&) noexcept = default;
Presentation& Presentation::operator=(Presentation&&) noexcept = default;

void Presentation::layout(std::int32_t referenceWidth, std::int32_t referenceHeight, std::int32_t frameWidth,
                          std::int32_t frameHeight, std::uint32_t autoScale) {
    area_ = layoutDisplayArea(referenceWidth, referenceHeight, frameWidth, frameHeight);
    if (display_.width != area_.width || display_.height != area_.height) {
        Bitmap resized(area_.width, area_.height);
        resized.draw(display_, 0, 0);
        display_ = std::move(resized);
    }
    stretchActive_ = stretchNeeded(referenceWidth, referenceHeight, frameWidth, frameHeight, autoScale);
}

void Presentation::setCaption(const Caption& caption) {
    captionText_ = caption.text;
    captionX_ = caption.x;
    captionY_ = caption.y;
    captionColour_ = caption.colour;
    captionFont_ = FontSpec{caption.fontName, caption.fontSize, caption.bold, caption.italic, caption.underline,
                            caption.strikeOut};
}

void Presentation::drawCaption(Bitmap& frameBitmap) const {
    if (captionText_.empty()) return;
    painter_->drawText(frameBitmap, captionFont_, captionColour_, captionX_, captionY_, captionText_);
}

void Presentation::sizeCursorBackground(std::int32_t width, std::int32_t height) {
    cursorBackground_ = Bitmap(std::max(width, 0), std::max(height, 0));
}

void Presentation::showFirstPicture(const FrameView& view) {
    if (!view.frame) return;
    if (stretchActive_) {
        stretchNearest(*view.frame, display_);
        return;
    }
    scrollX_ = 0;
    scrollY_ = 0;
    display_.draw(*view.frame, 0, 0);
    if (view.hasCursor) {
        const std::int32_t px = truncToInt(view.cursorPos.x), py = truncToInt(view.cursorPos.y);
        copyRect(display_, px, py, cursorBackground_);
        if (view.cursor) drawIcon(display_, px, py, *view.cursor);
    }
}

void Presentation::present(const FrameView& view) {
    if (!view.frame) return;
    if (stretchActive_)
        presentScaled(view);
    else
        presentFullSize(view);
    if (view.showTime) drawTime(view.timeText);
}

void Presentation::presentFullSize(const FrameView& view) {
    const Bitmap& frame = *view.frame;
    const std::int32_t w = area_.width, h = area_.height;
    if (view.hasCursor) {
        // The view stays while the cursor is within the middle third; outside it, it re-centres on
        // the cursor, then is kept inside the frame.
        auto follow = [](std::int32_t& scroll, double pos, std::int32_t size, std::int32_t frameSize) {
            const double centre = static_cast<double>(size / 2) + scroll;
            if (std::fabs(pos - centre) > size / 3) scroll = truncToInt(pos - size / 2);
            if (scroll < 0)
                scroll = 0;
            else if (static_cast<std::int64_t>(frameSize) < static_cast<std::int64_t>(size) + scroll)
                scroll = frameSize - size;
        };
        follow(scrollX_, view.cursorPos.x, w, frame.width);
        follow(scrollY_, view.cursorPos.y, h, frame.height);
    } else {
        scrollX_ = 0;
        scrollY_ = 0;
    }

    display_.draw(frame, saturate(-static_cast<std::int64_t>(scrollX_)), saturate(-static_cast<std::int64_t>(scrollY_)));

    if (view.clickMarks && view.click) drawClickMarks(*view.click);

    if (view.hasCursor) {
        const std::int32_t px = truncToInt(static_cast<double>(view.cursorPos.x) - scrollX_);
        const std::int32_t py = truncToInt(static_cast<double>(view.cursorPos.y) - scrollY_);
        copyRect(display_, px, py, cursorBackground_);
        if (view.cursor) drawIcon(display_, px, py, *view.cursor);
    }
}

void Presentation::presentScaled(const FrameView& view) {
    const Bitmap& frame = *view.frame;
    if (!view.hasCursor || !view.cursor || view.cursor->image.empty()) {
        if (view.hasCursor) copyRect(frame, truncToInt(view.cursorPos.x), truncToInt(view.cursorPos.y), cursorBackground_);
        stretchNearest(frame, display_);
        return;
    }
    const std::int32_t px = truncToInt(view.cursorPos.x), py = truncToInt(view.cursorPos.y);
    // cursorBackground holds the frame's pixels under the cursor, as it does when the cursor is drawn
    // into the frame; the patch is the frame with the cursor drawn, over the icon's extent.
    copyRect(frame, px, py, cursorBackground_);
    const IconImage& icon = *view.cursor;
    if (cursorPatch_.width != icon.image.width || cursorPatch_.height != icon.image.height)
        cursorPatch_ = Bitmap(icon.image.width, icon.image.height);
    copyRect(frame, px, py, cursorPatch_);
    drawIcon(cursorPatch_, 0, 0, icon);
    stretchNearest(frame, display_, &cursorPatch_, px, py);
}

void Presentation::drawClickMarks(const ClickEntry& click) {
    std::int32_t cx = 0, cy = 0;
    // An entry whose position is not a number cannot be placed: it gets no mark.
    if (!parseDecimal(click.xLine, cx) || !parseDecimal(click.yLine, cy) || display_.empty()) return;
    const double x = static_cast<double>(cx) - scrollX_;
    const double y = static_cast<double>(cy) - scrollY_;
    const std::uint32_t colour = click.kindLine == "2" ? kClickYellow : kClickRed;
    if (click.kindLine == "3") painter_->drawCircle(display_, x, y, 20, colour, kClickPen);
    painter_->drawCircle(display_, x, y, 15, colour, kClickPen);
}

void Presentation::drawTime(const std::string& text) {
    painter_->drawText(display_, kTimeFont, kTimeColour, area_.width - kTimeRightOffset, 0, text);
}

void Presentation::glide(const IconImage* cursor, PointF cursorPos, PointF nextCursorPos, std::int32_t subTick,
                         std::int32_t glideSteps) {
    if (glideSteps <= 0) return;
    const double ox = truncToInt(static_cast<double>(cursorPos.x) - scrollX_);
    const double oy = truncToInt(static_cast<double>(cursorPos.y) - scrollY_);
    const double dx = static_cast<double>(nextCursorPos.x) - cursorPos.x;
    const double dy = static_cast<double>(nextCursorPos.y) - cursorPos.y;
    const std::int32_t oldX = truncToInt(ox + dx * (subTick - 1) / glideSteps);
    const std::int32_t oldY = truncToInt(oy + dy * (subTick - 1) / glideSteps);
    const std::int32_t newX = truncToInt(ox + dx * subTick / glideSteps);
    const std::int32_t newY = truncToInt(oy + dy * subTick / glideSteps);
    display_.draw(cursorBackground_, oldX, oldY);
    copyRect(display_, newX, newY, cursorBackground_);
    if (cursor) drawIcon(display_, newX, newY, *cursor);
}

}  // namespace sr::engine
