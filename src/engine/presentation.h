#pragma once
// Putting the composed frame on the screen: the display area's layout, the full-size view that
// follows the recorded cursor, the scaled view, click marks, the cursor with the pixels it covers,
// the glide between two frames, the caption drawn into the frame and the time display.
//
// The display image (the playback window's Image1) is a Bitmap of exactly the display area's size;
// the window repaints from it. Everything here is plain C++: text and the click marks' circles are
// drawn through an OverlayPainter, which each front end passes in (the player and the command-line
// tool draw with Qt, src/qt; the browser player with the page's canvas).

#include <cstdint>
#include <string>
#include <vector>

#include "container/bitmap.h"
#include "container/frame_reader.h"
#include "container/ico_loader.h"
#include "container/section.h"
#include "engine/frame_view.h"
#include "engine/overlay_painter.h"

namespace sr::engine {

// Image1's place and size inside the client area.
struct DisplayArea {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const DisplayArea&) const = default;
};

// The layout rule: centred where the reference size is at least the frame size, from 0 and cut to
// the reference size where it is smaller.
DisplayArea layoutDisplayArea(std::int32_t referenceWidth, std::int32_t referenceHeight, std::int32_t frameWidth,
                              std::int32_t frameHeight);

// Scaling is on when the reference size is smaller than the frame in either direction and the auto
// scale setting is exactly 1.
bool stretchNeeded(std::int32_t referenceWidth, std::int32_t referenceHeight, std::int32_t frameWidth,
                   std::int32_t frameHeight, std::uint32_t autoScale);

class Presentation {
public:
    // Draws text and click marks with `painter`, which outlives the presentation.
    explicit Presentation(OverlayPainter& painter);
    ~Presentation();
    Presentation(Presentation&&) noexcept;
    Presentation& operator=(Presentation&&) noexcept;

    // Lays Image1 out for the reference size and resizes the display image (its content is kept where
    // it overlaps, as a resized bitmap keeps it); sets stretchActive by stretchNeeded.
    void layout(std::int32_t referenceWidth, std::int32_t referenceHeight, std::int32_t frameWidth,
                std::int32_t frameHeight, std::uint32_t autoScale);
    DisplayArea displayArea() const { return area_; }
    const Bitmap& displayImage() const { return display_; }
    Bitmap& displayImage() { return display_; }

    bool stretchActive() const { return stretchActive_; }
    void setStretchActive(bool on) { stretchActive_ = on; }
    std::int32_t scrollX() const { return scrollX_; }
    std::int32_t scrollY() const { return scrollY_; }

    // The section's caption: its text, place, font (name, size in points, style) and colour.
    void setCaption(const Caption& caption);
    // Writes the caption into the frame at its place with a clear background (nothing without text).
    void drawCaption(Bitmap& frameBitmap) const;
    const FontSpec& captionFont() const { return captionFont_; }

    // cursorBackground takes the size of the section's first cursor image.
    void sizeCursorBackground(std::int32_t width, std::int32_t height);
    const Bitmap& cursorBackground() const { return cursorBackground_; }

    // Section start: the first picture, full size at (0, 0) or scaled, with the cursor at cursorPos
    // (full size only). A full-size first picture shows the frame's top-left corner, so the view
    // offset becomes (0, 0): the glide that follows erases the cursor where it was drawn.
    void showFirstPicture(const FrameView& view);

    // The frame step's presentation: view offset, picture, click marks, cursor, time. The frame is
    // only read: in the scaled view the cursor is composed into the picture as it is stretched, which
    // gives the same pixels as drawing it into the frame, stretching and restoring.
    void present(const FrameView& view);

    // One glide sub-step (the drawing part): moves the drawn cursor from its position at sub-tick
    // subTick - 1 to its position at subTick, of glideSteps, between cursorPos and nextCursorPos.
    void glide(const IconImage* cursor, PointF cursorPos, PointF nextCursorPos, std::int32_t subTick,
               std::int32_t glideSteps);

private:
    void presentFullSize(const FrameView& view);
    void presentScaled(const FrameView& view);
    void drawClickMarks(const ClickEntry& click);
    void drawTime(const std::string& text);

    OverlayPainter* painter_;
    DisplayArea area_;
    Bitmap display_;
    bool stretchActive_ = false;
    std::int32_t scrollX_ = 0;
    std::int32_t scrollY_ = 0;
    Bitmap cursorBackground_;
    std::string captionText_;
    std::int32_t captionX_ = 0;
    std::int32_t captionY_ = 0;
    FontSpec captionFont_;
    std::uint32_t captionColour_ = 0;  // red in the lowest byte
    Bitmap cursorPatch_;             // scaled view: the frame's pixels under the cursor with the cursor drawn in
};

}  // namespace sr::engine
