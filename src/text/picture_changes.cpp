/*
 * Narrows the areas reported as drawn to the pixels that differ from a kept copy of the last
 * picture. Each take compares only those areas, row by row, and brings the copy up to date as it
 * goes. A change outside every reported area is therefore not noticed.
 */
#include "text/picture_changes.h"

#include <algorithm>
#include <cstring>

namespace sr::text {

std::vector<Rect> PictureChanges::take(const Bitmap& picture) {
    std::vector<Rect> changed;
    if (before_.width != picture.width || before_.height != picture.height) {
        before_ = picture;
        drawn_.clear();
        if (!picture.empty()) changed.push_back({0, 0, picture.width, picture.height});
        return changed;
    }
    const Rect whole{0, 0, picture.width, picture.height};
    for (const Rect& d : drawn_) {
        const Rect a = intersected(d, whole);
        if (a.empty()) continue;
        // Starts inside out, so the first differing row sets all the edges and a block without
        // differences yields no rectangle.
        std::int32_t left = a.right(), right = a.x, top = a.bottom(), bottom = a.y;
        const auto rowBytes = static_cast<std::size_t>(a.width) * sizeof(std::uint32_t);
        for (std::int32_t y = a.y; y < a.bottom(); ++y) {
            std::uint32_t* was = before_.row(y) + a.x;
            const std::uint32_t* is = picture.row(y) + a.x;
            // Also keeps the two scans below in bounds: they stop only at a differing pixel.
            if (std::memcmp(was, is, rowBytes) == 0) continue;
            std::int32_t first = 0;
            while (was[first] == is[first]) ++first;
            std::int32_t last = a.width - 1;
            while (was[last] == is[last]) --last;
            // With a.x 32 and differences from 3 to 7, left becomes 35 and right 40, one past the
            // last changed pixel.
            left = std::min(left, a.x + first);
            right = std::max(right, a.x + last + 1);
            top = std::min(top, y);
            bottom = y + 1;
            // A later block overlapping this one now finds these pixels equal and does not report
            // them twice.
            std::memcpy(was, is, rowBytes);
        }
        if (right > left && bottom > top) changed.push_back({left, top, right - left, bottom - top});
    }
    drawn_.clear();
    return changed;
}

}  // namespace sr::text
