#pragma once
// The picture of a frame as the player presents it at full size, in a display area of the frame's
// own size (so the view never scrolls): the composed frame (with its caption already written into
// it), the cursor at its recorded position and, on request, the click marks and the time display.
// What the frame and video exports write.

#include <cstdint>
#include <vector>

#include "container/bitmap.h"
#include "container/frame_reader.h"
#include "container/section.h"
#include "engine/presentation.h"

namespace sr::engine {

// What the pictures show besides the frame and its caption.
struct FullSizeOverlays {
    bool cursor = true;  // the recorded cursor (when the section records it)
    bool clicks = false; // click marks of the frames the section looks up
    bool time = false;   // the play time at the top right
};

// The presentation's overlays for these options in a section with these settings: click marks
// only of the frames the section looks clicks up for, whatever its own click-marks setting says.
FrameOverlays frameOverlays(const FullSizeOverlays& overlays, const DisplaySettings& settings);

// The picture of frame `frame` (from 0), which `reader` has just composed. `clicks` are the
// section's click entries (may be empty when overlays.clicks is off). The answer lives in
// `presentation` until its next call.
const Bitmap& presentFullSize(Presentation& presentation, const FrameReader& reader, std::int32_t frame,
                              const std::vector<ClickEntry>& clicks, const FullSizeOverlays& overlays);

}  // namespace sr::engine
