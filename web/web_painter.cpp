// The browser's OverlayPainter. Text is drawn by the page's font engine (an OffscreenCanvas in the
// worker, reached through sr_web_draw_text below), which writes the glyph pixels straight into the
// bitmap, in the order the presentation draws; the click marks' circles are drawn here.

#include "web_painter.h"

#include "base/json_writer.h"
#include "engine/font_faces.h"

#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <sstream>
#include <string>


// Draws `text` into the 0xFFRRGGBB pixels at `pixels` (width x height) with its cell's top-left at
// (x, y); no anti-aliasing (a glyph pixel is set where the canvas covers it at least half). Without
// an OffscreenCanvas (node) nothing is drawn.
EM_JS(void, sr_web_draw_text,
      (std::uint32_t * pixels, int width, int height, const char* fontName, int points, int bold, int italic,
       int underline, int strikeOut, std::uint32_t colour, int x, int y, const char* text),
      {
          if (typeof Module.srDrawText === 'function')
              Module.srDrawText(pixels, width, height, UTF8ToString(fontName), points, bold, italic, underline,
                                strikeOut, colour, x, y, UTF8ToString(text));
      });

namespace sr::web {

namespace {

using engine::FontSpec;

struct ClickMarkShape {
    double radius;
    std::int32_t pen;
    std::size_t first;
    std::size_t count;
};

#include "click_marks.inc"

class WebPainter final : public engine::OverlayPainter {
public:
    void drawText(Bitmap& target, const FontSpec& font, std::uint32_t colour, std::int32_t x, std::int32_t y,
                  const std::string& text) override {
        if (target.empty() || text.empty()) return;
        sr_web_draw_text(target.pixels.data(), target.width, target.height, font.name.c_str(), font.points, font.bold,
                         font.italic, font.underline, font.strikeOut, colour, x, y, text.c_str());
    }

    // The click marks' circles (integer centre, the marks' radii and pen) are drawn with the pixels
    // Qt draws, taken from it at build time; any other circle gets the pixels whose centres lie
    // within half the pen's width of it.
    void drawCircle(Bitmap& target, double centreX, double centreY, double radius, std::uint32_t colour,
                    std::int32_t penWidth) override {
        if (target.empty()) return;
        const std::uint32_t argb =
            0xFF000000u | ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
        if (centreX == std::floor(centreX) && centreY == std::floor(centreY) && std::abs(centreX) < 1e6 &&
            std::abs(centreY) < 1e6) {
            for (const auto& shape : kClickMarkShapes) {
                if (shape.radius != radius || shape.pen != penWidth) continue;
                const int cx = static_cast<int>(centreX);
                const int cy = static_cast<int>(centreY);
                for (std::size_t i = shape.first; i < shape.first + shape.count; ++i) {
                    const int x = cx + kClickMarkOffsets[i][0];
                    const int y = cy + kClickMarkOffsets[i][1];
                    if (x >= 0 && y >= 0 && x < target.width && y < target.height)
                        target.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(target.width) +
                                      static_cast<std::size_t>(x)] = argb;
                }
                return;
            }
        }
        const double half = std::max(penWidth, 1) / 2.0;
        const double outer = radius + half;
        const int x0 = std::max(0, static_cast<int>(std::floor(centreX - outer)));
        const int x1 = std::min(target.width - 1, static_cast<int>(std::ceil(centreX + outer)));
        const int y0 = std::max(0, static_cast<int>(std::floor(centreY - outer)));
        const int y1 = std::min(target.height - 1, static_cast<int>(std::ceil(centreY + outer)));
        for (int py = y0; py <= y1; ++py) {
            for (int px = x0; px <= x1; ++px) {
                const double d = std::hypot(px + 0.5 - centreX, py + 0.5 - centreY);
                if (std::abs(d - radius) <= half)
                    target.pixels[static_cast<std::size_t>(py) * static_cast<std::size_t>(target.width) +
                                  static_cast<std::size_t>(px)] = argb;
            }
        }
    }
};

}  // namespace

engine::OverlayPainter& pagePainter() {
    static WebPainter painter;
    return painter;
}

}  // namespace sr::web

// The CSS font list of each face a recording may name, as JSON ({"宋体": "\"AR PL UMing CN\", ...,
// \"宋体\", serif", ...}): the installed look-alikes the Qt painter also tries, then the face itself
// (a browser on Windows has it), then the look's generic family. The worker asks once, when the core
// starts; a face not listed is the worker's to make up.
extern "C" EMSCRIPTEN_KEEPALIVE const char* sr_font_faces() {
    static const std::string table = [] {
        std::ostringstream out;
        sr::JsonWriter json(out);
        json.beginObject();
        for (const sr::engine::FaceAlias& face : sr::engine::windowsFaces()) {
            std::string css;
            auto add = [&css](std::string_view family) {
                css += '"';
                css += family;
                css += "\", ";
            };
            for (std::string_view family : sr::engine::lookAlikeFamilies(face.kind)) add(family);
            add(face.windowsName);
            css += sr::engine::genericFamily(face.kind);
            json.field(face.windowsName, std::string_view(css));
        }
        json.endObject();
        return out.str();
    }();
    return table.c_str();
}
