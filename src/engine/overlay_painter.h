#pragma once
// What a front end draws for the presentation besides copying pixels: text (the caption written
// into the frame, the time display) and the outlined circles of the click marks. The presentation
// decides what goes where, in which colour and font; a painter only puts it into a Bitmap. Each front
// end passes its own painter to what presents frames (the playback object, the full-size pictures,
// the export): the player and the command-line tool draw with Qt (src/qt/qt_painter.h), the browser
// player with the page's canvas (web/web_painter.cpp).

#include <cstdint>
#include <string>

#include "base/result.h"
#include "container/bitmap.h"

namespace sr::engine {

// A colour as the recording stores it: red in the lowest byte, then green, then blue (0x00BBGGRR).
constexpr std::uint32_t colourRef(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) | (static_cast<std::uint32_t>(b) << 16);
}

// A font as a recording names it: a Windows face name ("宋体", "Arial", ...), a size in points
// (drawn at 96 dpi) and the four style flags.
struct FontSpec {
    std::string name;  // UTF-8
    std::int32_t points = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool operator==(const FontSpec&) const = default;
};

class OverlayPainter {
public:
    virtual ~OverlayPainter() = default;

    // Readies text drawing on the calling thread, before the first text of a run that draws any
    // (the command-line tool's pictures, the export); an error says why no text can be drawn.
    virtual Result<void> prepareText() { return {}; }

    // Writes `text` (UTF-8) into `target` as Windows' TextOut does with the default alignment: the
    // top-left of the first character cell at (x, y), no background, no anti-aliasing, clipped to
    // the bitmap. Pixels stay opaque.
    virtual void drawText(Bitmap& target, const FontSpec& font, std::uint32_t colour, std::int32_t x, std::int32_t y,
                          const std::string& text) = 0;

    // Outlines the circle of the given centre and radius with a pen `penWidth` pixels wide centred
    // on it, without anti-aliasing and without filling it, clipped to the bitmap.
    virtual void drawCircle(Bitmap& target, double centreX, double centreY, double radius, std::uint32_t colour,
                            std::int32_t penWidth) = 0;
};

}  // namespace sr::engine
