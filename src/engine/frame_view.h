#pragma once
// What one presentation of a frame shows, decided from the frame reader's state: the composed frame,
// the cursor, the click entry the frame step looks up and the time display's text. The player's
// frame step, `screenreel frames` and `screenreel export` all make it here, so their pictures agree.

#include <cstdint>
#include <string>
#include <vector>

#include "container/bitmap.h"
#include "container/frame_reader.h"
#include "container/ico_loader.h"
#include "container/section.h"

namespace sr::engine {

// The play time of n frames of period P as minutes ":" seconds, no leading zeros (0:5, 3:30).
std::string FormatPlayTime(std::int32_t n, std::int32_t period);

// The time display's text: the play time of the frames shown so far (counting the shown one) over
// that of the whole section, "0:5/3:30".
std::string playTimeText(std::int32_t shownFrames, std::int32_t frameCount, std::int32_t period);

// The click entry of a frame as the frame step looks it up: the first entry whose frame line is
// exactly the frame's decimal text, or the entry right after it when that one has the same frame
// line. Null when there is none.
const ClickEntry* findClickEntry(const std::vector<ClickEntry>& entries, std::int32_t frame);

// What one presentation of a frame needs from the frame step.
struct FrameView {
    const Bitmap* frame = nullptr;            // FrameBitmap
    bool hasCursor = false;                   // the cursor is shown (the section records it)
    const IconImage* cursor = nullptr;        // CursorImage (may be null before any shape)
    PointF cursorPos;                         // the shown frame's cursor position
    const ClickEntry* click = nullptr;        // the click entry found for this frame, or null
    bool clickMarks = false;                  // draw the found entry's click marks
    bool showTime = false;                    // draw the time display
    std::string timeText;                     // playTimeText(frame + 1, ...) when showTime
};

// Which parts a presentation shows besides the frame (whose caption is already written into it).
// The player takes them from its display settings as they stand (the menu changes some):
// cursor = true, clickLookup = clickLookup == 1, clickMarks = clickMarks == 1, time = showTime == 1.
struct FrameOverlays {
    bool cursor = true;        // the recorded cursor, when the section records one
    bool clickLookup = false;  // look the frame's click entry up (FrameView::click)
    bool clickMarks = false;   // draw the marks of the entry found
    bool time = false;         // the time display
};

// The view of frame `frame` (from 0), which `reader` has just composed: its FrameBitmap, cursor
// shape and position, the click entry of `clicks` found for the frame when overlays.clickLookup is
// on, and the time text for frame + 1 frames shown of the section when overlays.time is on. The
// view points into `reader` and `clicks`.
FrameView makeFrameView(const FrameReader& reader, std::int32_t frame, const std::vector<ClickEntry>& clicks,
                        const FrameOverlays& overlays);

}  // namespace sr::engine
