/*
 * Draws an invented desktop session frame by frame and turns it into a section of a recording. For
 * each frame, next() lets advance() move the state on (cursor, typed characters, scroll position,
 * dialog place, clicks) and then has render() repaint the whole picture from that state. The look
 * comes from hashes of the seed, so equal parameters give equal frames unless a caller's drawText
 * differs. The state builds up from call to call, so frames come only in order.
 * screenRecordingSection feeds them to a FrameEncoder and adds the click list.
 */
#include "authoring/screen_recording.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace sr::authoring {

namespace {

// Text is drawn in cells of 7 x 15 pixels: a glyph of 5 x 8 dots at (1, 3) in its cell.
constexpr std::int32_t kCellWidth = 7;
constexpr std::int32_t kLineHeight = 15;
// Shared by drawWindow, Layout::editorText and the cursor targets in advance(), which must agree
// on where a client area begins.
constexpr std::int32_t kTitleHeight = 20;
constexpr std::int32_t kScrollStep = 9;  // pixels per frame: not a whole line, so rows shift

// Left and top are inclusive, right and bottom exclusive. A clip of rectangles that do not meet
// gives one with x0 >= x1 or y0 >= y1: it contains no point, and loops over it do not run.
struct Rect {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    static Rect sized(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) { return {x, y, x + w, y + h}; }
    Rect clip(const Rect& o) const {
        return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
    bool contains(std::int32_t x, std::int32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    std::int32_t width() const { return x1 - x0; }
    std::int32_t height() const { return y1 - y0; }
};

// A hash without state: unsigned arithmetic wraps the same way everywhere, so a glyph or colour
// can be worked out again on each frame instead of being stored. Callers pass different ranges of
// `b` to get unrelated values from one seed.
std::uint64_t mix(std::uint64_t a, std::uint64_t b = 0) {
    std::uint64_t z = a * 0x9E3779B97F4A7C15ull + b + 0x632BE59BD9B4E019ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void fill(Bitmap& b, Rect r, std::uint32_t colour, const Rect& clip) {
    // The second clip keeps the row pointers inside the bitmap, whatever the caller's own clip
    // allows.
    r = r.clip(clip).clip(Rect{0, 0, b.width, b.height});
    // Without this, a rectangle clipped away sideways would give std::fill a start behind its end.
    if (r.x0 >= r.x1 || r.y0 >= r.y1) return;
    for (std::int32_t y = r.y0; y < r.y1; ++y) std::fill(b.row(y) + r.x0, b.row(y) + r.x1, colour);
}

// One glyph of character `code`: 40 dots from a hash, about half of them set.
void drawGlyph(Bitmap& b, std::int32_t x, std::int32_t y, std::uint32_t code, std::uint32_t colour, const Rect& clip) {
    // The AND of two hashes sets a dot with odds of one in four. The OR raises that to five in
    // eight for bits 32 to 36: the last three dots of glyph row 6 and the first two of row 7.
    const std::uint64_t bits = (mix(code, 77) & mix(code, 78)) | (mix(code, 79) & 0x1F00000000ull);
    const Rect area = clip.clip(Rect{0, 0, b.width, b.height});
    for (std::int32_t gy = 0; gy < 8; ++gy) {
        const std::int32_t py = y + 3 + gy;
        if (py < area.y0 || py >= area.y1) continue;
        for (std::int32_t gx = 0; gx < 5; ++gx) {
            const std::int32_t px = x + 1 + gx;
            // Bit gy * 5 + gx is the dot in row gy, column gx. Dots that are not set leave the
            // background as it was.
            if ((bits >> (gy * 5 + gx)) & 1 && px >= area.x0 && px < area.x1) b.row(py)[px] = colour;
        }
    }
}

// A line of words: lengths and letters from the hash of (seed, line).
void drawTextLine(Bitmap& b, std::int32_t x, std::int32_t y, std::uint64_t seed, std::int32_t columns,
                  std::uint32_t colour, const Rect& clip) {
    // Between a third of the columns and all of them: 60 columns give 20 to 60 cells. The + 1 also
    // keeps the divisor above zero when there is a single column.
    const std::int32_t length = columns / 3 + static_cast<std::int32_t>(mix(seed, 1) % (columns * 2 / 3 + 1));
    std::int32_t wordLeft = 0;
    for (std::int32_t k = 0; k < length; ++k) {
        if (wordLeft == 0) {
            // Words have 2 to 9 letters. The cell in which a new word is drawn up stays blank as
            // the space before it, except at the start of the line, where the first letter follows
            // at once.
            wordLeft = 2 + static_cast<std::int32_t>(mix(seed, 100 + k) % 8);
            if (k > 0) continue;  // a space between words
        }
        --wordLeft;
        drawGlyph(b, x + k * kCellWidth, y, 33 + static_cast<std::uint32_t>(mix(seed, 1000 + k) % 90), colour, clip);
    }
}

// A window: border, title bar with its title and buttons, client area. Returns the client area.
Rect drawWindow(Bitmap& b, const Rect& r, bool active, std::uint64_t titleSeed, std::uint32_t client) {
    const Rect screen{0, 0, b.width, b.height};
    // The whole window gets the border colour; the title bar and client area painted over it leave
    // one pixel showing at the sides and the bottom.
    fill(b, r, argb(0x40, 0x40, 0x48), screen);
    const Rect title{r.x0 + 1, r.y0 + 1, r.x1 - 1, r.y0 + kTitleHeight};
    const Rect visibleTitle = title.clip(screen);
    for (std::int32_t x = visibleTitle.x0; x < visibleTitle.x1; ++x) {
        // Measured from the title's own left edge, not the visible one, so the gradient moves with
        // a window that is partly off the screen. It runs from 0x30 to at most 0x8F and fits a
        // byte.
        const auto shade = static_cast<std::uint8_t>(0x30 + (x - title.x0) * 0x60 / std::max(1, title.width()));
        const std::uint32_t c = active ? argb(0x10, shade, 0xD0) : argb(0x70, 0x80, static_cast<std::uint8_t>(0x90 + shade / 4));
        for (std::int32_t y = visibleTitle.y0; y < visibleTitle.y1; ++y) b.row(y)[x] = c;
    }
    // The 80 pixels held back cover the left margin and the three buttons, 54 pixels in all. In a
    // title narrower than that the bound is zero or negative and no letter is drawn.
    for (std::int32_t k = 0; k < std::min<std::int32_t>(14, (title.width() - 80) / kCellWidth); ++k) {
        drawGlyph(b, title.x0 + 6 + k * kCellWidth, title.y0 + 1, 65 + static_cast<std::uint32_t>(mix(titleSeed, k) % 26),
                  0xFFFFFFFFu, title);
    }
    for (std::int32_t i = 0; i < 3; ++i) {
        // Counted from the right edge in steps of 18 pixels: 14 for the button and 4 of gap. The
        // first one, in red, is the rightmost.
        const Rect button = Rect::sized(title.x1 - 18 * (i + 1), title.y0 + 3, 14, 13);
        fill(b, button, i == 0 ? argb(0xC8, 0x30, 0x30) : argb(0xD0, 0xD0, 0xD8), title);
    }
    // Returned without clipping to the screen, so contents placed relative to it keep their
    // position when the window hangs over an edge.
    const Rect inside{r.x0 + 1, r.y0 + kTitleHeight, r.x1 - 1, r.y1 - 1};
    fill(b, inside, client, screen);
    return inside;
}

// The order matters: phaseAt turns an index into its lengths table into one of these values.
enum class Activity { Typing, Idle, Scrolling, Dragging, Moving };

struct PhaseAt {
    Activity activity = Activity::Typing;
    std::int32_t step = 0;      // frames since the phase began
    std::int32_t length = 1;
    std::int32_t approach = 0;  // frames the cursor takes to reach the phase's spot
};

// The activities follow each other in a cycle of up to 120 frames (12 s at 10 frames/s); short
// recordings get a shorter cycle so that each of them shows every activity.
PhaseAt phaseAt(std::int32_t t, std::int32_t frameCount) {
    const std::int32_t cycle = std::clamp(frameCount, 20, 120);
    // A cycle of 120 gives 30, 14, 30, 24 and 22 frames. The last entry takes what remains after
    // 82 percent, rounded down.
    const std::int32_t lengths[] = {cycle * 25 / 100, cycle * 12 / 100, cycle * 25 / 100, cycle * 20 / 100,
                                    cycle - cycle * 82 / 100};
    std::int32_t s = t % cycle;
    for (std::int32_t i = 0; i < 5; ++i) {
        if (s < lengths[i]) {
            PhaseAt p{static_cast<Activity>(i), s, lengths[i], 0};
            // At most 5 frames, and a third of a short phase, so frames are left for the activity
            // itself: 30 frames give 5, 5 frames give 1. Idle keeps 0 and starts at once.
            if (p.activity != Activity::Idle && p.activity != Activity::Moving) p.approach = std::min(5, lengths[i] / 3);
            // Travelling is all this activity does, so the approach fills the whole phase.
            if (p.activity == Activity::Moving) p.approach = lengths[i];
            return p;
        }
        s -= lengths[i];
    }
    // Reached when rounding leaves the lengths short of the cycle: for 21 frames they are 5, 2, 5,
    // 4 and 4, which is 20, and the frame left over counts as a single frame of typing.
    return {};
}

// Depends on the frame size alone, so advance() and render() can each build one and still agree.
// The editor and the document overlap on purpose of the percentages: one ends at 54 percent of the
// width, the other begins at 38.
struct Layout {
    Rect editor, document, taskbar;
    std::int32_t dialogWidth = 0, dialogHeight = 0;

    explicit Layout(std::int32_t w, std::int32_t h) {
        editor = Rect::sized(w * 4 / 100, h * 6 / 100, w * 50 / 100, h * 60 / 100);
        document = Rect::sized(w * 38 / 100, h * 18 / 100, w * 56 / 100, h * 70 / 100);
        const std::int32_t bar = std::max(16, h * 4 / 100);
        taskbar = Rect{0, h - bar, w, h};
        dialogWidth = std::max(120, w * 24 / 100);
        dialogHeight = std::max(80, h * 22 / 100);
    }
    // Must match the client area that drawWindow returns for the editor, because next() picks the
    // cursor shape by it.
    Rect editorText() const { return Rect{editor.x0 + 1, editor.y0 + kTitleHeight, editor.x1 - 1, editor.y1 - 1}; }
};

// A triangle wave of period 4 * amplitude between -amplitude and +amplitude.
std::int32_t wave(std::int32_t t, std::int32_t amplitude) {
    // Needs t >= 0 and an amplitude above 0. With amplitude 12 the wave starts at -12, reaches 12
    // at t = 24 and is back at -12 at t = 48.
    const std::int32_t p = t % (4 * amplitude);
    return p < 2 * amplitude ? p - amplitude : 3 * amplitude - p;
}

Bitmap cursorPicture(const char* const* rows, std::int32_t count) {
    // Transparent throughout; only 'X' (black) and '.' (white) set pixels, so blanks and the area
    // past a row's end stay clear. Rows may differ in length but must fit in 32 x 32.
    Bitmap b(32, 32, 0x00000000u);
    for (std::int32_t y = 0; y < count; ++y) {
        for (std::int32_t x = 0; rows[y][x] != 0; ++x) {
            if (rows[y][x] == 'X') b.row(y)[x] = argb(0, 0, 0);
            if (rows[y][x] == '.') b.row(y)[x] = argb(255, 255, 255);
        }
    }
    return b;
}

}  // namespace

Bytes arrowCursorIcon() {
    static const char* const rows[] = {
        "X",           "XX",          "X.X",          "X..X",         "X...X",     "X....X",
        "X.....X",     "X......X",    "X.......X",    "X........X",   "X.........X", "X......XXXXX",
        "X...X..X",    "X..XX..X",    "X.X  X..X",    "XX   X..X",    "X     X..X", "      X..X",
        "       X..X", "       X..X", "        XX",
    };
    // Encoded on the first call only; later calls return a copy of the stored bytes.
    static const Bytes icon = encodeCursorIcon(cursorPicture(rows, static_cast<std::int32_t>(std::size(rows))));
    return icon;
}

Bytes textCursorIcon() {
    static const char* const rows[] = {
        "XXX.XXX", "...X...", "...X...", "...X...", "...X...", "...X...", "...X...", "...X...",
        "...X...", "...X...", "...X...", "...X...", "...X...", "...X...", "...X...", "XXX.XXX",
    };
    static const Bytes icon = encodeCursorIcon(cursorPicture(rows, static_cast<std::int32_t>(std::size(rows))));
    return icon;
}

ScreenRecording::ScreenRecording(const ScreenRecordingParams& params) : params_(params) {
    if (params.width < 64 || params.height < 64 || params.frameCount < 1) {
        throw std::invalid_argument("a screen recording needs at least 64 x 64 pixels and one frame");
    }
    const std::int32_t w = params.width, h = params.height;
    // The parts that never change are painted once here, and render() starts every frame from a
    // copy.
    desktop_ = Bitmap(w, h);
    for (std::int32_t y = 0; y < h; ++y) {
        const std::uint32_t c = argb(0x18, static_cast<std::uint8_t>(0x40 + y * 0x50 / h), static_cast<std::uint8_t>(0x70 + y * 0x60 / h));
        std::fill(desktop_.row(y), desktop_.row(y) + w, c);
    }
    const Rect screen{0, 0, w, h};
    for (std::int32_t i = 0; i < 5; ++i) {
        // advance() repeats this placement to aim the cursor at an icon's centre, 16 pixels in
        // from its corner, so the two formulas have to change together.
        const Rect icon = Rect::sized(w / 100 + 8, h * (10 + 12 * i) / 100, 32, 32);
        const std::uint64_t c = mix(params.seed, 500 + i);
        fill(desktop_, icon, argb(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c >> 16)), screen);
        fill(desktop_, Rect{icon.x0 + 6, icon.y0 + 6, icon.x1 - 6, icon.y0 + 12}, 0xFFFFFFFFu, screen);
        for (std::int32_t k = 0; k < 5; ++k) {
            // Five letters take 35 pixels, so starting 2 to the left roughly centres them under
            // the 32-pixel icon. The icon's own hash is the seed of its label.
            drawGlyph(desktop_, icon.x0 - 2 + k * kCellWidth, icon.y1, 97 + static_cast<std::uint32_t>(mix(c, k) % 26),
                      0xFFFFFFFFu, screen);
        }
    }
    dialogX_ = w * 60 / 100;
    dialogY_ = h * 8 / 100;
    cursorX_ = w / 2;
    cursorY_ = h / 2;
    // render() replaces only the pixels, so the picture gets its width and height here.
    frame_.picture = Bitmap(w, h);
}

void ScreenRecording::advance(std::int32_t t) {
    const Layout layout(params_.width, params_.height);
    const PhaseAt phase = phaseAt(t, params_.frameCount);
    // The start of a phase is kept because both the approach and the idle movement are worked out
    // from it, not from the cursor's last place, so rounding and wobble do not add up.
    if (phase.step == 0) {
        moveFromX_ = cursorX_;
        moveFromY_ = cursorY_;
    }
    std::int32_t spotX = cursorX_, spotY = cursorY_;
    switch (phase.activity) {
        case Activity::Typing:
            spotX = layout.editor.x0 + std::min(200, layout.editor.width() / 2);
            spotY = layout.editor.y0 + kTitleHeight + std::min(120, layout.editor.height() / 2);
            break;
        case Activity::Scrolling:
            spotX = layout.document.x1 - std::min(120, layout.document.width() / 4);
            spotY = layout.document.y0 + layout.document.height() * 2 / 3;
            break;
        case Activity::Dragging:
            // A point on the dialog's title bar. It holds still during the approach, since the
            // dialog moves only once the cursor has arrived.
            spotX = dialogX_ + 30;
            spotY = dialogY_ + kTitleHeight / 2;
            break;
        case Activity::Moving: {
            // Stays the same for a whole phase: a full cycle is 120 frames, and a shorter one
            // occurs only in recordings where t / 120 is always 0.
            const std::int32_t icon = static_cast<std::int32_t>(mix(params_.seed, t / 120) % 5);
            spotX = params_.width / 100 + 24;
            spotY = params_.height * (10 + 12 * icon) / 100 + 16;
            break;
        }
        case Activity::Idle:
            break;
    }

    if (phase.step < phase.approach) {
        // On the way to the phase's spot; a long move wobbles like a hand.
        const std::int32_t k = phase.step + 1;
        cursorX_ = moveFromX_ + (spotX - moveFromX_) * k / phase.approach;
        cursorY_ = moveFromY_ + (spotY - moveFromY_) * k / phase.approach;
        // Left out on the last step, so the cursor still ends on the icon.
        if (phase.activity == Activity::Moving && k < phase.approach) cursorY_ += wave(k * 3, 12);
        // One click on arrival, at the spot itself. Idle has no approach and so adds no click.
        if (k == phase.approach) {
            const std::int32_t kind = phase.activity == Activity::Moving ? 3 : phase.activity == Activity::Scrolling ? 2 : 1;
            clicks_.push_back(ClickSpec{t, cursorX_, cursorY_, kind});
        }
        // Typing, scrolling and dragging wait until the cursor has arrived.
        return;
    }
    switch (phase.activity) {
        case Activity::Typing:
            ++typed_;
            break;
        case Activity::Idle:
            // The offset of 5 makes x and y turn at different frames, so the cursor circles its
            // starting point rather than sliding along one diagonal.
            cursorX_ = moveFromX_ + wave(phase.step * 2, 10);
            cursorY_ = moveFromY_ + wave(phase.step * 2 + 5, 10);
            break;
        case Activity::Scrolling:
            scrollY_ += kScrollStep;
            break;
        case Activity::Dragging: {
            const Layout l(params_.width, params_.height);
            // Tested before the move: a step that would carry the dialog over the frame's side, or
            // below over the taskbar, is reversed first.
            if (dialogX_ + dragDX_ < 0 || dialogX_ + l.dialogWidth + dragDX_ > params_.width) dragDX_ = -dragDX_;
            if (dialogY_ + dragDY_ < 0 || dialogY_ + l.dialogHeight + dragDY_ > l.taskbar.y0) dragDY_ = -dragDY_;
            dialogX_ += dragDX_;
            dialogY_ += dragDY_;
            // The same step as the dialog, so the cursor keeps its hold on the title bar.
            cursorX_ += dragDX_;
            cursorY_ += dragDY_;
            break;
        }
        case Activity::Moving:
            break;
    }
}

void ScreenRecording::render() {
    Bitmap& b = frame_.picture;
    // Wipes out the previous frame. What follows is painted from back to front: taskbar, document,
    // editor, dialog.
    b.pixels = desktop_.pixels;
    const std::int32_t w = params_.width;
    const Layout layout(w, params_.height);
    const Rect screen{0, 0, w, params_.height};
    const std::int32_t t = frame_.index;

    // Taskbar with a clock that changes every ten frames.
    fill(b, layout.taskbar, argb(0x22, 0x24, 0x2C), screen);
    fill(b, Rect::sized(4, layout.taskbar.y0 + 3, 60, layout.taskbar.height() - 6), argb(0x30, 0x70, 0x30), screen);
    std::int32_t clock = t / 10;
    // Digits go from right to left, the lowest first: frame 1234 gives 123 and shows 0123. Each
    // digit is a hashed glyph like any other character.
    for (std::int32_t k = 0; k < 4; ++k, clock /= 10) {
        drawGlyph(b, w - 16 - k * kCellWidth, layout.taskbar.y0 + 1, 48 + static_cast<std::uint32_t>(clock % 10),
                  0xFFFFFFFFu, screen);
    }

    // The document: lines of text and now and then a picture, scrolled by scrollY_ pixels.
    const Rect doc = drawWindow(b, layout.document, false, mix(params_.seed, 2), argb(0xFA, 0xFA, 0xF5));
    // The 14 pixels left free on the right hold the 12-pixel scroll bar and a small gap.
    const Rect docText{doc.x0 + 4, doc.y0 + 2, doc.x1 - 14, doc.y1 - 2};
    const std::int32_t columns = std::max(1, docText.width() / kCellWidth);
    const std::int32_t firstLine = scrollY_ / kLineHeight;
    for (std::int32_t line = firstLine;; ++line) {
        const std::int32_t y = docText.y0 + line * kLineHeight - scrollY_;
        if (y >= docText.y1) break;
        if (line % 16 >= 12) {
            // A photo-like picture over four lines.
            const Rect photo = Rect::sized(docText.x0 + 20, docText.y0 + (line - line % 16 + 12) * kLineHeight - scrollY_,
                                           std::min(docText.width() - 40, 320), 4 * kLineHeight - 4);
            // Drawn once per frame: at its first line or, when that has scrolled away, at the
            // topmost line in view.
            if (line % 16 == 12 || line == firstLine) {
                const Rect visible = photo.clip(docText).clip(screen);
                for (std::int32_t py = visible.y0; py < visible.y1; ++py) {
                    for (std::int32_t px = visible.x0; px < visible.x1; ++px) {
                        const std::int32_t u = px - photo.x0, v = py - photo.y0;
                        // Height is 56, so v stays below 56 and each channel stays within a byte:
                        // red up to 209, green up to 192, blue down to 105.
                        b.row(py)[px] = argb(static_cast<std::uint8_t>(90 + u * 120 / std::max(1, photo.width())),
                                             static_cast<std::uint8_t>(60 + v * 2 + (u * v) % 23),
                                             static_cast<std::uint8_t>(160 - v));
                    }
                }
            }
            continue;
        }
        if (line % 7 == 6) continue;  // a paragraph break
        if (params_.drawText) {
            params_.drawText(b, {TextSpot::Window::Document, line, docText.x0, y, -1, docText.x0, docText.y0, docText.x1,
                                 docText.y1});
            continue;
        }
        // The seed goes with the line number, not the place on screen, so a line keeps its words
        // as it scrolls.
        drawTextLine(b, docText.x0, y, mix(params_.seed, 10000 + line), columns, argb(0x20, 0x20, 0x28), docText);
    }
    // Scroll bar with its thumb.
    const Rect bar{doc.x1 - 12, doc.y0, doc.x1, doc.y1};
    fill(b, bar, argb(0xE0, 0xE0, 0xE4), screen);
    // Moves one pixel for every four scrolled and jumps back to the top after the bar's free
    // length. The height test keeps the divisor above zero.
    const std::int32_t thumb = bar.height() > 40 ? (scrollY_ / 4) % (bar.height() - 40) : 0;
    fill(b, Rect::sized(bar.x0 + 2, bar.y0 + thumb, 8, 40).clip(bar), argb(0x90, 0x90, 0x98), screen);

    // The editor and what has been typed into it, with the caret.
    const Rect ed = drawWindow(b, layout.editor, true, mix(params_.seed, 1), 0xFFFFFFFFu);
    const Rect edText{ed.x0 + 8, ed.y0 + 4, ed.x1 - 8, ed.y1 - 4};
    const std::int32_t edColumns = std::max(1, edText.width() / kCellWidth);
    const std::int32_t edRows = std::max(1, edText.height() / kLineHeight);
    // The + 1 gives the caret a line of its own when the last one is full: 120 characters in 60
    // columns make 3 lines, the third empty.
    const std::int32_t lines = typed_ / edColumns + 1;
    const std::int32_t topLine = std::max(0, lines - edRows);
    for (std::int32_t line = topLine; params_.drawText && line < lines; ++line) {
        // The count is the number of characters typed in this line so far: 130 in 60 columns give
        // 60, 60 and 10. Calls for the other windows pass -1 there.
        params_.drawText(b, {TextSpot::Window::Editor, line, edText.x0, edText.y0 + (line - topLine) * kLineHeight,
                             std::min(edColumns, typed_ - line * edColumns), edText.x0, edText.y0, edText.x1, edText.y1});
    }
    // Runs only without drawText, as the loop above runs only with it. It starts at the first
    // character still in view, and hashing by k keeps each character the same once typed.
    for (std::int32_t k = topLine * edColumns; !params_.drawText && k < typed_; ++k) {
        const std::uint64_t h = mix(params_.seed, 50000 + k);
        if (h % 6 == 0) continue;  // a space
        const std::int32_t line = k / edColumns - topLine, column = k % edColumns;
        drawGlyph(b, edText.x0 + column * kCellWidth, edText.y0 + line * kLineHeight, 33 + static_cast<std::uint32_t>(h % 90),
                  argb(0x10, 0x10, 0x40), edText);
    }
    // The cell after the last character. Lines scrolled out at the top are subtracted from its
    // row, so the caret stays in the bottom line of a full editor.
    const std::int32_t caretX = edText.x0 + (typed_ % edColumns) * kCellWidth;
    const std::int32_t caretY = edText.y0 + (typed_ / edColumns - topLine) * kLineHeight;
    fill(b, Rect::sized(caretX, caretY + 2, 2, kLineHeight - 3), argb(0, 0, 0), edText);

    // The dialog on top, wherever it has been dragged.
    const Rect dlg = drawWindow(b, Rect::sized(dialogX_, dialogY_, layout.dialogWidth, layout.dialogHeight), false,
                                mix(params_.seed, 3), argb(0xEC, 0xEC, 0xEE));
    for (std::int32_t line = 0; line < 2; ++line) {
        if (params_.drawText) {
            params_.drawText(b, {TextSpot::Window::Dialog, line, dlg.x0 + 8, dlg.y0 + 6 + line * kLineHeight, -1, dlg.x0,
                                 dlg.y0, dlg.x1, dlg.y1});
            continue;
        }
        drawTextLine(b, dlg.x0 + 8, dlg.y0 + 6 + line * kLineHeight, mix(params_.seed, 20 + line),
                     std::max(1, (dlg.width() - 16) / kCellWidth), argb(0x20, 0x20, 0x20), dlg);
    }
    for (std::int32_t i = 0; i < 2; ++i) {
        const Rect button = Rect::sized(dlg.x1 - 70 * (i + 1), dlg.y1 - 28, 60, 22);
        // Two fills make the button: the dark one shows as a one-pixel outline around the lighter
        // one.
        fill(b, button, argb(0x60, 0x60, 0x68), dlg);
        fill(b, Rect{button.x0 + 1, button.y0 + 1, button.x1 - 1, button.y1 - 1}, argb(0xDC, 0xDC, 0xE0), dlg);
    }
}

const ScreenFrame& ScreenRecording::next() {
    if (done()) throw std::out_of_range("the screen recording has no more frames");
    const std::int32_t t = next_++;
    frame_.index = t;
    // The state has to move on before it is drawn, and the cursor is read after that, so picture
    // and cursor belong to the same frame.
    advance(t);
    render();
    frame_.cursorX = cursorX_;
    frame_.cursorY = cursorY_;
    // The text cursor over the editor's text, the arrow elsewhere (the dialog may cover the editor).
    const Layout layout(params_.width, params_.height);
    const bool overDialog =
        Rect::sized(dialogX_, dialogY_, layout.dialogWidth, layout.dialogHeight).contains(cursorX_, cursorY_);
    const bool text = layout.editorText().contains(cursorX_, cursorY_) && !overDialog;
    frame_.cursorIcon.clear();
    // Empty means the shape is unchanged. Frame 0 always brings one, because an encoder for a
    // cursor recording refuses to start without it.
    if (t == 0 || text != textShape_) frame_.cursorIcon = text ? textCursorIcon() : arrowCursorIcon();
    textShape_ = text;
    // The same object is refilled by every call, so a caller that needs a frame beyond the next
    // call has to copy it.
    return frame_;
}

FrameEncoderOptions screenEncoderOptions(const ScreenRecordingParams& params) {
    // Tile size, merge distance, block alignment and the repeated shape on key frames keep their
    // defaults.
    FrameEncoderOptions options;
    options.format.width = params.width;
    options.format.height = params.height;
    options.format.codec = params.codec;
    options.format.cursor = params.cursor;
    options.format.access = params.access;
    options.format.keyText = params.keyText;
    options.keyFrameInterval = params.keyFrameInterval;
    return options;
}

SectionSpec screenRecordingSection(const ScreenRecordingParams& params) {
    ScreenRecording recording(params);
    FrameEncoder encoder(screenEncoderOptions(params));
    while (!recording.done()) {
        const ScreenFrame& f = recording.next();
        encoder.addFrame(f.picture, f.cursorX, f.cursorY, f.cursorIcon);
    }
    SectionSpec section;
    // Set before fillSection, which writes the block codec into these settings; the other way
    // round the codec would be overwritten.
    section.settings = defaultSettings("Screen recording");
    fillSection(section, encoder.finish(), params.framePeriod);
    // Clicks are gathered while frames are made, so the list is complete only after the loop.
    section.clickListText = clickText(recording.clicks());
    return section;
}

}  // namespace sr::authoring
