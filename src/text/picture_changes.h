#pragma once
// What a frame really changed. A record names the blocks it redrew, but a key frame redraws the
// whole picture and an application often repaints more than it alters; only pixels that differ
// from the frame before matter for the text shown. Costs what the blocks cover, never the whole
// frame (unless a block does).

#include <cstdint>
#include <vector>

#include "container/bitmap.h"
#include "text/shown_text.h"

namespace sr::text {

class PictureChanges {
public:
    // A block of the frame being composed was drawn over `area` (frame coordinates).
    void blockDrawn(const Rect& area) { drawn_.push_back(area); }
    // The frame is composed as `picture`: the smallest rectangle around the changed pixels of each
    // block drawn since the last call (the whole picture for the first one, or when the size
    // changed). Afterwards the drawn areas are forgotten and `picture` is what the next frame is
    // compared with.
    std::vector<Rect> take(const Bitmap& picture);

private:
    std::vector<Rect> drawn_;
    Bitmap before_;
};

}  // namespace sr::text
