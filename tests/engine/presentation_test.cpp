// Presentation: display-area layout, the view that follows the cursor, full-size and scaled
// pictures, click marks, the time display, the glide and the caption, drawn with the player's
// painter (src/qt). Pictures are checked pixel by pixel against the frame and a small square cursor.

#include "engine/presentation.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "container/ico_loader.h"
#include "engine_fixture.h"
#include "qt/font_mapping.h"

namespace sr::engine {
namespace {

using qt::ensureGuiApplication;
using test::playerPainter;

// Every pixel of a test frame tells where it is: x in the upper 12 bits, y in the lower 12.
std::uint32_t framePixel(std::int32_t x, std::int32_t y) {
    return 0xFF000000u | ((static_cast<std::uint32_t>(x) & 0xFFF) << 12) | (static_cast<std::uint32_t>(y) & 0xFFF);
}

Bitmap patternFrame(std::int32_t w, std::int32_t h) {
    Bitmap b(w, h);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) b.row(y)[x] = framePixel(x, y);
    return b;
}

constexpr std::uint32_t kCursorColour = 0xFF00FF00u;  // a colour no pattern pixel has (y would be 0xF00)

// A 32 x 32 mask-based cursor whose only opaque part is a 4 x 4 square at its top-left corner; the
// rest is transparent black (XOR with black leaves the picture as it is).
IconImage squareCursor() {
    IconImage icon;
    icon.image = Bitmap(32, 32, 0x00000000u);
    for (std::int32_t y = 0; y < 4; ++y)
        for (std::int32_t x = 0; x < 4; ++x) icon.image.row(y)[x] = kCursorColour;
    return icon;
}

// The display as it must look: `frame` drawn at (-scrollX, -scrollY), the cursor at (cx, cy).
Bitmap expectedDisplay(const Bitmap& frame, std::int32_t w, std::int32_t h, std::int32_t scrollX, std::int32_t scrollY,
                       const IconImage* cursor, std::int32_t cx, std::int32_t cy) {
    Bitmap d(w, h);
    d.draw(frame, -scrollX, -scrollY);
    if (cursor) drawIcon(d, cx, cy, *cursor);
    return d;
}

std::int64_t countColour(const Bitmap& b, std::uint32_t colour, std::int32_t x0 = 0, std::int32_t y0 = 0,
                         std::int32_t x1 = -1, std::int32_t y1 = -1) {
    if (x1 < 0) x1 = b.width;
    if (y1 < 0) y1 = b.height;
    std::int64_t n = 0;
    for (std::int32_t y = std::max(y0, 0); y < std::min(y1, b.height); ++y)
        for (std::int32_t x = std::max(x0, 0); x < std::min(x1, b.width); ++x) n += b.at(x, y) == colour;
    return n;
}

class PresentationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ensureGuiApplication()); }

    FrameView view(const Bitmap& frame, bool cursor, PointF pos) const {
        FrameView v;
        v.frame = &frame;
        v.hasCursor = cursor;
        v.cursor = cursor ? &cursor_ : nullptr;
        v.cursorPos = pos;
        return v;
    }

    IconImage cursor_ = squareCursor();
};

// --- layout -----------------------------------------------------------------------------------

struct LayoutCase {
    const char* name;
    std::int32_t rw, rh, fw, fh;
    std::uint32_t autoScale;
    DisplayArea area;
    bool stretch;
};

TEST(LayoutTest, PlacesAndSizesTheDisplayArea) {
    const LayoutCase cases[] = {
        {"small frame centred", 1024, 768, 800, 600, 1, {112, 84, 800, 600}, false},
        {"odd margin rounds down", 801, 601, 800, 600, 1, {0, 0, 800, 600}, false},
        {"large frame without scaling", 800, 600, 1024, 768, 0, {0, 0, 800, 600}, false},
        {"large frame with scaling", 800, 600, 1024, 768, 1, {0, 0, 800, 600}, true},
        {"scaling setting other than 1", 800, 600, 1024, 768, 2, {0, 0, 800, 600}, false},
        {"smaller in width only", 800, 900, 1024, 768, 1, {0, 66, 800, 768}, true},
        {"smaller in height only", 1100, 700, 1024, 768, 1, {38, 0, 1024, 700}, true},
        {"exactly the frame size", 1024, 768, 1024, 768, 1, {0, 0, 1024, 768}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layoutDisplayArea(c.rw, c.rh, c.fw, c.fh), c.area);
        EXPECT_EQ(stretchNeeded(c.rw, c.rh, c.fw, c.fh, c.autoScale), c.stretch);
        Presentation p(playerPainter());
        p.layout(c.rw, c.rh, c.fw, c.fh, c.autoScale);
        EXPECT_EQ(p.displayArea(), c.area);
        EXPECT_EQ(p.displayImage().width, c.area.width);
        EXPECT_EQ(p.displayImage().height, c.area.height);
        EXPECT_EQ(p.stretchActive(), c.stretch);
    }
}

TEST(LayoutTest, ResizingKeepsThePictureWhereItOverlaps) {
    Presentation p(playerPainter());
    p.layout(100, 80, 100, 80, 0);
    Bitmap frame = patternFrame(100, 80);
    p.displayImage().draw(frame, 0, 0);
    p.layout(60, 50, 100, 80, 0);
    ASSERT_EQ(p.displayImage().width, 60);
    EXPECT_EQ(p.displayImage().at(59, 49), framePixel(59, 49));
    p.layout(200, 200, 100, 80, 0);  // back to the frame size, centred
    EXPECT_EQ(p.displayImage().at(10, 10), framePixel(10, 10));
    EXPECT_EQ(p.displayImage().at(99, 79), 0xFF000000u);  // not kept by the smaller image
}

// --- play time --------------------------------------------------------------------------------

TEST(FormatPlayTimeTest, MinutesAndSecondsWithoutLeadingZeros) {
    struct Case {
        std::int32_t n, period;
        const char* text;
    } const cases[] = {
        {0, 333, "0:0"},         {1, 333, "0:0"},      {16, 333, "0:5"},   {631, 333, "3:30"},
        {65, 1000, "1:5"},       {3600, 1000, "60:0"}, {180, 333, "0:59"}, {181, 333, "1:0"},
        // The product is 32-bit: 10^10 ms wraps to 1410065408 ms.
        {100000000, 100, "23501:5"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatPlayTime(c.n, c.period), c.text) << c.n << " x " << c.period;
}

// --- click lookup -----------------------------------------------------------------------------

TEST(FindClickEntryTest, ExactTextAndTheLaterOfTwoEqualEntries) {
    std::vector<ClickEntry> entries = {
        {"3", "1", "1", "1"}, {"5", "2", "2", "1"}, {"5", "3", "3", "2"}, {"5", "4", "4", "3"},
        {"07", "5", "5", "1"}, {"9", "6", "6", "1"}, {"8", "7", "7", "1"}, {"9", "8", "8", "1"},
    };
    struct Case {
        std::int32_t frame;
        int index;  // -1: none
    } const cases[] = {
        {3, 0},   // a single entry
        {5, 2},   // the later of the first two equal ones; a third equal one is not looked at
        {7, -1},  // "07" is not the text of 7
        {9, 5},   // the next entry has another frame line: the first one counts
        {4, -1},
    };
    for (const auto& c : cases) {
        const ClickEntry* found = findClickEntry(entries, c.frame);
        if (c.index < 0)
            EXPECT_EQ(found, nullptr) << c.frame;
        else
            EXPECT_EQ(found, &entries[static_cast<std::size_t>(c.index)]) << c.frame;
    }
}

// --- what is handed to the painter ----------------------------------------------------------

// Notes every call, so that the rules (which text, where, which font and colour; which circles) are
// checked apart from how a front end draws them.
class RecordingPainter final : public OverlayPainter {
public:
    struct Text {
        const Bitmap* target;
        FontSpec font;
        std::uint32_t colour;
        std::int32_t x, y;
        std::string text;
        bool operator==(const Text&) const = default;
    };
    struct Circle {
        double x, y, radius;
        std::uint32_t colour;
        std::int32_t pen;
        bool operator==(const Circle&) const = default;
    };
    explicit RecordingPainter(std::vector<Text>& texts, std::vector<Circle>& circles) : texts_(texts), circles_(circles) {}
    void drawText(Bitmap& target, const FontSpec& font, std::uint32_t colour, std::int32_t x, std::int32_t y,
                  const std::string& text) override {
        texts_.push_back({&target, font, colour, x, y, text});
    }
    void drawCircle(Bitmap&, double x, double y, double radius, std::uint32_t colour, std::int32_t pen) override {
        circles_.push_back({x, y, radius, colour, pen});
    }

private:
    std::vector<Text>& texts_;
    std::vector<Circle>& circles_;
};

TEST(OverlayPainterTest, CaptionTimeAndClickMarksAsThePainterGetsThem) {
    std::vector<RecordingPainter::Text> texts;
    std::vector<RecordingPainter::Circle> circles;
    RecordingPainter painter(texts, circles);
    Presentation p(painter);
    Caption caption;
    caption.text = "演示";
    caption.x = -3;
    caption.y = 40;
    caption.fontSize = 14;
    caption.fontName = "黑体";
    caption.colour = 0x00FF8040;
    caption.italic = true;
    caption.strikeOut = true;
    p.setCaption(caption);
    Bitmap frame(300, 200, 0xFF808080u);
    p.drawCaption(frame);
    const FontSpec captionFont{"黑体", 14, false, true, false, true};
    ASSERT_EQ(texts, (std::vector<RecordingPainter::Text>{{&frame, captionFont, 0x00FF8040u, -3, 40, "演示"}}));
    EXPECT_EQ(p.captionFont(), captionFont);

    // Full size in a smaller display: the marks move with the view, the time sits 100 pixels left of
    // the display's right edge in 10-point bold Song, red.
    texts.clear();
    p.layout(250, 150, 300, 200, 0);
    FrameView v;
    v.frame = &frame;
    v.hasCursor = true;
    v.cursorPos = {290, 190};  // the view scrolls to (50, 50)
    ClickEntry click{"0", "120", "80", "3"};
    v.click = &click;
    v.clickMarks = true;
    v.showTime = true;
    v.timeText = "0:1/0:3";
    p.present(v);
    EXPECT_EQ(p.scrollX(), 50);
    ASSERT_EQ(texts, (std::vector<RecordingPainter::Text>{
                         {&p.displayImage(), FontSpec{"宋体", 10, true}, 0x000000FFu, 150, 0, "0:1/0:3"}}));
    const std::uint32_t red = 0x000000FF, yellow = 0x0000FFFF;
    EXPECT_EQ(circles, (std::vector<RecordingPainter::Circle>{{70, 30, 20, red, 2}, {70, 30, 15, red, 2}}));

    // Kind "2": one yellow circle; any other kind: one red circle.
    for (const auto& [kind, colour] : {std::pair{"2", yellow}, std::pair{"1", red}, std::pair{"", red}}) {
        circles.clear();
        click.kindLine = kind;
        p.present(v);
        EXPECT_EQ(circles, (std::vector<RecordingPainter::Circle>{{70, 30, 15, colour, 2}})) << kind;
    }
    // The caption is not part of the presentation: it is written into the frame beforehand.
    for (const auto& t : texts) EXPECT_NE(t.text, "演示");
}

// --- full-size view ---------------------------------------------------------------------------

struct ScrollCase {
    const char* name;
    std::int32_t fw, fh, rw, rh;
    std::vector<PointF> cursorPath;  // presented in order; the last decides
    std::int32_t scrollX, scrollY;
};

TEST_F(PresentationTest, TheViewFollowsTheCursorWithinTheFrame) {
    const ScrollCase cases[] = {
        {"cursor right of the middle third, then the clamp", 1024, 768, 800, 600, {{900, 300}}, 224, 0},
        {"cursor in the middle third keeps the view", 1024, 768, 800, 600, {{900, 300}, {700, 300}}, 224, 0},
        {"cursor left of the middle third, clamped at 0", 1024, 768, 800, 600, {{900, 300}, {350, 300}}, 0, 0},
        {"re-centred without clamp, truncated", 2000, 1500, 800, 600, {{700.7f, 500.9f}}, 300, 200},
        {"exactly a third away keeps the view", 2000, 1500, 800, 600, {{666, 500}}, 0, 0},
        {"one pixel more re-centres", 2000, 1500, 800, 600, {{667, 501}}, 267, 201},
        {"both directions at once", 1024, 768, 800, 600, {{1000, 700}}, 224, 168},
        {"no cursor position (-1000, -1000) moves to the edges", 1024, 768, 800, 600, {{1000, 700}, {-1000, -1000}}, 0, 0},
        {"small frame stays at 0 though the rule runs", 400, 300, 800, 600, {{390, 290}}, 0, 0},
        {"positions beyond the 32-bit range saturate", 1024, 768, 800, 600, {{3e9f, -3e9f}}, 224, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap frame = patternFrame(c.fw, c.fh);
        Presentation p(playerPainter());
        p.layout(c.rw, c.rh, c.fw, c.fh, 0);
        p.sizeCursorBackground(32, 32);
        for (PointF pos : c.cursorPath) p.present(view(frame, true, pos));
        EXPECT_EQ(p.scrollX(), c.scrollX);
        EXPECT_EQ(p.scrollY(), c.scrollY);
        const PointF last = c.cursorPath.back();
        auto shown = [](float pos, std::int32_t scroll) {
            return static_cast<std::int32_t>(std::clamp<double>(pos, INT32_MIN, INT32_MAX)) - scroll;
        };
        const std::int32_t cx = shown(last.x, c.scrollX), cy = shown(last.y, c.scrollY);
        const DisplayArea a = p.displayArea();
        EXPECT_EQ(p.displayImage(), expectedDisplay(frame, a.width, a.height, c.scrollX, c.scrollY, &cursor_, cx, cy));
    }
}

TEST_F(PresentationTest, WithoutARecordedCursorTheViewReturnsToTheOrigin) {
    Bitmap frame = patternFrame(1024, 768);
    Presentation p(playerPainter());
    p.layout(800, 600, 1024, 768, 0);
    p.sizeCursorBackground(32, 32);
    p.present(view(frame, true, {1000, 700}));
    ASSERT_EQ(p.scrollX(), 224);
    p.present(view(frame, false, {1000, 700}));
    EXPECT_EQ(p.scrollX(), 0);
    EXPECT_EQ(p.scrollY(), 0);
    EXPECT_EQ(p.displayImage(), expectedDisplay(frame, 800, 600, 0, 0, nullptr, 0, 0));
}

TEST_F(PresentationTest, TheCursorBackgroundHoldsThePixelsUnderTheCursor) {
    Bitmap frame = patternFrame(1024, 768);
    Presentation p(playerPainter());
    p.layout(800, 600, 1024, 768, 0);
    p.sizeCursorBackground(32, 32);
    p.present(view(frame, true, {900, 300}));  // drawn at (676, 300) on the display
    const Bitmap& bg = p.cursorBackground();
    ASSERT_EQ(bg.width, 32);
    EXPECT_EQ(bg.at(0, 0), framePixel(900, 300));
    EXPECT_EQ(bg.at(31, 31), framePixel(931, 331));
    EXPECT_EQ(p.displayImage().at(676, 300), kCursorColour);
}

// --- click marks ------------------------------------------------------------------------------

TEST_F(PresentationTest, ClickMarksByKind) {
    constexpr std::uint32_t red = 0xFFFF0000u, yellow = 0xFFFFFF00u, grey = 0xFF808080u;
    struct Case {
        const char* kind;
        std::uint32_t colour;
        bool outerCircle;
    } const cases[] = {{"3", red, true}, {"2", yellow, false}, {"1", red, false}, {"", red, false}, {"23", red, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("kind \"") + c.kind + "\"");
        Bitmap frame(1024, 768, grey);
        Presentation p(playerPainter());
        p.layout(800, 600, 1024, 768, 0);
        p.sizeCursorBackground(32, 32);
        FrameView v = view(frame, true, {900, 300});  // scroll becomes (224, 0)
        v.cursor = nullptr;
        ClickEntry click{"0", "850", "200", c.kind};
        v.click = &click;
        v.clickMarks = true;
        p.present(v);
        const Bitmap& d = p.displayImage();
        const std::int32_t x = 850 - 224, y = 200;
        // The radius-15 circle crosses the row through the centre near x +- 15, the radius-20 one
        // near x +- 20; the centre stays as it was.
        EXPECT_GT(countColour(d, c.colour, x + 13, y - 1, x + 18, y + 2), 0);
        EXPECT_GT(countColour(d, c.colour, x - 17, y - 1, x - 12, y + 2), 0);
        EXPECT_GT(countColour(d, c.colour, x - 1, y - 17, x + 2, y - 12), 0);
        EXPECT_EQ(countColour(d, grey, x - 8, y - 8, x + 9, y + 9), 17 * 17);
        EXPECT_EQ(countColour(d, c.colour, x + 18, y - 1, x + 23, y + 2) > 0, c.outerCircle);
        EXPECT_EQ(countColour(d, c.colour, x - 1, y + 18, x + 2, y + 23) > 0, c.outerCircle);
        // Nothing is drawn beyond the outer circle, and the frame keeps no mark.
        EXPECT_EQ(countColour(d, c.colour, x + 23, y - 30, x + 60, y + 30), 0);
        EXPECT_EQ(countColour(frame, c.colour), 0);
    }
}

TEST_F(PresentationTest, NoClickMarksWhenSwitchedOffOrUnplaceableOrOutside) {
    Bitmap frame(400, 300, 0xFF808080u);
    ClickEntry click{"0", "100", "100", "3"};
    ClickEntry badX{"0", "1O0", "100", "3"};
    ClickEntry farAway{"0", "2147483647", "-2147483648", "3"};
    struct Case {
        const char* name;
        bool marks;
        const ClickEntry* entry;
    } const cases[] = {{"setting off", false, &click}, {"no entry", true, nullptr}, {"x not a number", true, &badX}, {"far outside the image", true, &farAway}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Presentation p(playerPainter());
        p.layout(400, 300, 400, 300, 0);
        FrameView v = view(frame, false, {});
        v.clickMarks = c.marks;
        v.click = c.entry;
        p.present(v);
        EXPECT_EQ(p.displayImage(), frame);
    }
}

// --- time display -----------------------------------------------------------------------------

TEST_F(PresentationTest, TimeDisplayAtTheRightEdgeCutWhenTheImageIsNarrow) {
    constexpr std::uint32_t red = 0xFFFF0000u, black = 0xFF000000u;
    auto render = [&](std::int32_t width) {
        Bitmap frame(width, 40, black);
        Presentation p(playerPainter());
        p.layout(width, 40, width, 40, 0);
        FrameView v = view(frame, false, {});
        v.showTime = true;
        v.timeText = "0:0/3:30";
        p.present(v);
        return p.displayImage();
    };
    const Bitmap wide = render(200);
    ASSERT_GT(countColour(wide, red), 20);
    EXPECT_EQ(countColour(wide, red, 0, 0, 100, 40), 0);  // starts at width - 100
    EXPECT_EQ(countColour(wide, red, 0, 20, 200, 40), 0);  // 10 points: 13 pixels from the top
    // Narrower than 100 pixels: the same text starts 40 pixels left of the image and is cut there.
    const Bitmap narrow = render(60);
    ASSERT_GT(countColour(narrow, red), 0);
    for (std::int32_t y = 0; y < 40; ++y)
        for (std::int32_t x = 0; x < 60; ++x)
            ASSERT_EQ(narrow.at(x, y) == red, wide.at(x + 140, y) == red) << x << "," << y;
}

TEST_F(PresentationTest, TimeDisplayIsDrawnOverTheScaledPictureToo) {
    Bitmap frame(1024, 768, 0xFF000000u);
    Presentation p(playerPainter());
    p.layout(800, 600, 1024, 768, 1);
    FrameView v = view(frame, false, {});
    v.showTime = true;
    v.timeText = "1:5/3:30";
    p.present(v);
    EXPECT_GT(countColour(p.displayImage(), 0xFFFF0000u, 700, 0, 800, 20), 20);
    EXPECT_EQ(countColour(frame, 0xFFFF0000u), 0);
}

// --- scaled view ------------------------------------------------------------------------------

TEST_F(PresentationTest, ScaledViewSqueezesTheFrameWithTheCursorAndLeavesTheFrameAlone) {
    struct Case {
        const char* name;
        std::int32_t rw, rh;
        DisplayArea area;
    } const cases[] = {
        {"both directions", 800, 600, {0, 0, 800, 600}},
        {"width only", 800, 900, {0, 66, 800, 768}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap frame = patternFrame(1024, 768);
        const Bitmap original = frame;
        Presentation p(playerPainter());
        p.layout(c.rw, c.rh, 1024, 768, 1);
        ASSERT_TRUE(p.stretchActive());
        ASSERT_EQ(p.displayArea(), c.area);
        p.sizeCursorBackground(32, 32);
        FrameView v = view(frame, true, {900, 300});
        ClickEntry click{"0", "500", "500", "3"};
        v.click = &click;
        v.clickMarks = true;
        p.present(v);

        // The picture is the frame with the cursor drawn in, rows and columns picked by nearest
        // neighbour; no click marks, the view offsets untouched.
        Bitmap withCursor = frame;
        drawIcon(withCursor, 900, 300, cursor_);
        const Bitmap& d = p.displayImage();
        for (std::int32_t y = 0; y < d.height; ++y)
            for (std::int32_t x = 0; x < d.width; ++x)
                ASSERT_EQ(d.at(x, y), withCursor.at(x * 1024 / d.width, y * 768 / d.height)) << x << "," << y;
        EXPECT_GT(countColour(d, kCursorColour), 0);
        EXPECT_EQ(countColour(d, 0xFFFF0000u), 0);
        EXPECT_EQ(p.scrollX(), 0);
        EXPECT_EQ(frame, original);
        EXPECT_EQ(p.cursorBackground().at(0, 0), framePixel(900, 300));
    }
}

TEST_F(PresentationTest, FirstPictureFullSizeAtTheOriginOrScaled) {
    Bitmap frame = patternFrame(1024, 768);
    Presentation p(playerPainter());
    p.layout(800, 600, 1024, 768, 0);
    p.sizeCursorBackground(32, 32);
    p.present(view(frame, true, {1000, 700}));  // a view scrolled by an earlier section
    ASSERT_NE(p.scrollX(), 0);
    p.showFirstPicture(view(frame, true, {50, 60}));
    EXPECT_EQ(p.scrollX(), 0);
    EXPECT_EQ(p.scrollY(), 0);
    EXPECT_EQ(p.displayImage(), expectedDisplay(frame, 800, 600, 0, 0, &cursor_, 50, 60));
    EXPECT_EQ(p.cursorBackground().at(0, 0), framePixel(50, 60));
    // The first glide step then erases the cursor where the first picture drew it.
    p.glide(&cursor_, {50, 60}, {120, 60}, 1, 7);
    EXPECT_EQ(p.displayImage(), expectedDisplay(frame, 800, 600, 0, 0, &cursor_, 60, 60));

    Presentation scaled(playerPainter());
    scaled.layout(800, 600, 1024, 768, 1);
    scaled.sizeCursorBackground(32, 32);
    scaled.showFirstPicture(view(frame, true, {50, 60}));
    const Bitmap& d = scaled.displayImage();
    EXPECT_EQ(d.at(799, 599), framePixel(799 * 1024 / 800, 599 * 768 / 600));
    EXPECT_EQ(countColour(d, kCursorColour), 0);
}

// --- glide ------------------------------------------------------------------------------------

struct GlideCase {
    const char* name;
    std::int32_t fw, fh, rw, rh;
    PointF from, to;
    std::int32_t glideSteps;
    std::vector<std::int32_t> xs;  // display x after sub-ticks 1, 2, ...
    std::int32_t y;                // display y throughout
};

TEST_F(PresentationTest, GlideMovesTheCursorAndRestoresWhatItCovered) {
    const GlideCase cases[] = {
        {"seven steps, no scrolling", 400, 300, 400, 300, {100, 100}, {170, 100}, 7, {110, 120, 130, 140, 150, 160}, 100},
        {"after the click hold: three steps", 400, 300, 400, 300, {100, 100}, {170, 100}, 3, {123, 146}, 100},
        {"scrolled view", 1024, 768, 800, 600, {900, 300}, {970, 300}, 7, {686, 696, 706, 716, 726, 736}, 300},
        {"backwards, truncated toward zero", 400, 300, 400, 300, {100, 100}, {30, 100}, 3, {76, 53}, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bitmap frame = patternFrame(c.fw, c.fh);
        Presentation p(playerPainter());
        p.layout(c.rw, c.rh, c.fw, c.fh, 0);
        p.sizeCursorBackground(32, 32);
        p.present(view(frame, true, c.from));
        const std::int32_t sx = p.scrollX(), sy = p.scrollY();
        for (std::size_t i = 0; i < c.xs.size(); ++i) {
            SCOPED_TRACE("sub-tick " + std::to_string(i + 1));
            p.glide(&cursor_, c.from, c.to, static_cast<std::int32_t>(i + 1), c.glideSteps);
            // Exactly one cursor, at the new place; the old place shows the frame again.
            ASSERT_EQ(p.displayImage(), expectedDisplay(frame, c.rw < c.fw ? c.rw : c.fw, c.rh < c.fh ? c.rh : c.fh, sx,
                                                        sy, &cursor_, c.xs[i], c.y));
        }
    }
}

TEST_F(PresentationTest, GlideWithoutStepsDrawsNothing) {
    Bitmap frame = patternFrame(400, 300);
    Presentation p(playerPainter());
    p.layout(400, 300, 400, 300, 0);
    p.sizeCursorBackground(32, 32);
    p.present(view(frame, true, {100, 100}));
    const Bitmap before = p.displayImage();
    p.glide(&cursor_, {100, 100}, {170, 100}, 1, 0);
    p.glide(&cursor_, {100, 100}, {170, 100}, 1, -2);
    EXPECT_EQ(p.displayImage(), before);
}

// --- the caption ---------------------------------------------------------------------------

class CaptionTest : public PresentationTest {
protected:
    Bitmap drawn(const Caption& caption) {
        Bitmap frame(200, 100, 0xFF000000u);
        Presentation p(playerPainter());
        p.setCaption(caption);
        p.drawCaption(frame);
        return frame;
    }
    static Caption caption(const char* text, bool bold = false) {
        Caption c;
        c.text = text;
        c.x = 30;
        c.y = 40;
        c.fontSize = 12;
        c.fontName = "宋体";
        c.colour = 0x00FF8040;  // red 0x40, green 0x80, blue 0xFF
        c.bold = bold;
        return c;
    }
    static constexpr std::uint32_t kInk = 0xFF4080FFu;
};

TEST_F(CaptionTest, TextTopLeftAtThePlaceInTheColour) {
    const Bitmap frame = drawn(caption("演示"));
    const std::int64_t ink = countColour(frame, kInk);
    ASSERT_GT(ink, 30);
    // Everything lies in the box right and below (30, 40) that two 16-pixel characters need, and
    // the top of the characters is near y = 40: the point is the cell's top, not the baseline.
    EXPECT_EQ(countColour(frame, kInk, 30, 40, 30 + 34, 40 + 22), ink);
    EXPECT_GT(countColour(frame, kInk, 30, 40, 64, 46), 0);
    // Only the text's own colour is written: no background, no other shade.
    EXPECT_EQ(countColour(frame, 0xFF000000u) + ink, 200 * 100);
}

TEST_F(CaptionTest, BoldWritesHeavierStrokes) {
    const std::int64_t regular = countColour(drawn(caption("演示")), kInk);
    const std::int64_t bold = countColour(drawn(caption("演示", true)), kInk);
    EXPECT_GT(bold, regular + regular / 10);
}

TEST_F(CaptionTest, NoTextDrawsNothing) {
    const Bitmap frame = drawn(caption(""));
    EXPECT_EQ(countColour(frame, 0xFF000000u), 200 * 100);
}

}  // namespace
}  // namespace sr::engine
