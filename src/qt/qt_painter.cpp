/*
 * Draws text and circle outlines straight into a bitmap's pixels. Each draw call wraps the bitmap
 * in a temporary image and opens a painter on it that ends with the call, so only the made fonts
 * last between calls. Text passes through the font cache, which turns a font description into a Qt
 * font; circles need no font and no application check.
 */
#include "qt/qt_painter.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QString>
#include <utility>
#include <vector>

#include "qt/font_mapping.h"

namespace sr::qt {

namespace {

// A QImage over the bitmap's own memory. The pixels are opaque 0xFFRRGGBB, which is RGB32; QPainter
// keeps them opaque.
QImage wrap(Bitmap& bitmap) {
    // Nothing is copied: the image borrows the pixels and must not outlive the bitmap. Rows are
    // taken to follow each other without padding, four bytes per pixel.
    return QImage(reinterpret_cast<uchar*>(bitmap.pixels.data()), bitmap.width, bitmap.height, bitmap.width * 4,
                  QImage::Format_RGB32);
}

// Red sits in the lowest byte and blue in the third: 0xFF8000 gives red 0, green 128, blue 255.
// The top byte is ignored.
QColor fromColourRef(std::uint32_t colour) {
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

using engine::FontSpec;

class QtPainter final : public engine::OverlayPainter {
public:
    Result<void> prepareText() override {
        if (!ensureGuiApplication())
            return makeError("text cannot be drawn: the process has no graphical application object");
        return {};
    }

    void drawText(Bitmap& target, const FontSpec& font, std::uint32_t colour, std::int32_t x, std::int32_t y,
                  const std::string& text) override {
        // Without an application object Qt cannot make fonts, so this check comes before the first
        // font call.
        if (target.empty() || text.empty() || !haveGuiApplication()) return;
        QImage image = wrap(target);
        QPainter painter(&image);
        painter.setFont(fontFor(font));
        painter.setPen(fromColourRef(colour));
        painter.setBrush(Qt::NoBrush);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        // The caller's y is the top of the text, but Qt places text by its baseline: with y 100
        // and an ascent of 12 the baseline goes to 112.
        const int ascent = painter.fontMetrics().ascent();
        painter.drawText(QPointF(x, static_cast<double>(y) + ascent), QString::fromStdString(text));
    }

    void drawCircle(Bitmap& target, double centreX, double centreY, double radius, std::uint32_t colour,
                    std::int32_t penWidth) override {
        if (target.empty()) return;
        QImage image = wrap(target);
        QPainter painter(&image);
        painter.setBrush(Qt::NoBrush);
        QPen pen(fromColourRef(colour));
        pen.setWidth(penWidth);
        painter.setPen(pen);
        painter.setRenderHint(QPainter::Antialiasing, false);
        // The rectangle bounds the ellipse: centre 50 and radius 10 span 40 to 60. The pen is
        // centred on that outline, so a wide one also reaches outside it.
        painter.drawEllipse(QRectF(centreX - radius, centreY - radius, 2 * radius, 2 * radius));
    }

private:
    // Making a font asks the font database (fontconfig): each is made once. A player shows the
    // time font and one caption font per section; the oldest is dropped beyond a few.
    const QFont& fontFor(const FontSpec& wanted) {
        for (const auto& [made, font] : fonts_)
            if (made == wanted) return font;
        // Oldest means first made, not least recently used: with four kept, a fifth font pushes
        // out the first even if that was just drawn.
        if (fonts_.size() >= kKeptFonts) fonts_.erase(fonts_.begin());
        fonts_.emplace_back(wanted, windowsFont(QString::fromStdString(wanted.name), wanted.points, wanted.bold,
                                                wanted.italic, wanted.underline, wanted.strikeOut));
        return fonts_.back().second;
    }

    static constexpr std::size_t kKeptFonts = 4;
    std::vector<std::pair<FontSpec, QFont>> fonts_;
};

}  // namespace

std::unique_ptr<engine::OverlayPainter> makeQtPainter() { return std::make_unique<QtPainter>(); }

}  // namespace sr::qt
