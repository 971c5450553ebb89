#include "text/shown_text.h"

#include <algorithm>
#include <utility>

namespace sr::text {

Rect united(const Rect& a, const Rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const std::int32_t x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.right(), b.right()) - x, std::max(a.bottom(), b.bottom()) - y};
}

Rect intersected(const Rect& a, const Rect& b) {
    const std::int32_t x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    const std::int32_t r = std::min(a.right(), b.right()), bottom = std::min(a.bottom(), b.bottom());
    if (r <= x || bottom <= y) return {};
    return {x, y, r - x, bottom - y};
}

bool intersects(const Rect& a, const Rect& b) { return !intersected(a, b).empty(); }

Rect grown(const Rect& r, std::int32_t by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

namespace {

std::int64_t area(const Rect& r) { return r.empty() ? 0 : std::int64_t{r.width} * r.height; }

// Two readings of one line: they cover at least half of the smaller of the two. A reader's boxes
// move by a pixel or two between readings of the same pixels in a differently cut area.
bool samePlace(const Rect& a, const Rect& b) {
    return 2 * area(intersected(a, b)) >= std::min(area(a), area(b));
}

}  // namespace

ReadingSettings readingSettingsFor(std::int32_t framePeriodMs) {
    const std::int32_t period = std::max(framePeriodMs, 1);
    ReadingSettings s;
    s.settleFrames = std::max(1, (800 + period - 1) / period);
    s.longestWaitFrames = std::max(s.settleFrames + 1, (10000 + period - 1) / period);
    return s;
}

ShownText::ShownText(TextReader& reader, ReadingSettings settings) : reader_(reader), settings_(settings) {}

void ShownText::addChange(std::int32_t n, const Rect& changed) {
    Region region{changed, n, n, n};
    const Rect near = grown(changed, settings_.joinDistance);
    // A line that the change touches (or comes up close to: a letter typed behind it) is no longer
    // known to be shown as it was read; its place is read again with the change.
    for (auto& s : shown_) {
        if (!s.open || !intersects(near, s.entry.rect)) continue;
        s.open = false;
        s.entry.lastFrame = n - 1;
        region.rect = united(region.rect, s.entry.rect);
    }
    regions_.push_back(region);
}

void ShownText::mergeRegions() {
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < regions_.size() && !merged; ++i) {
            for (std::size_t j = i + 1; j < regions_.size(); ++j) {
                if (!intersects(grown(regions_[i].rect, settings_.joinDistance), regions_[j].rect)) continue;
                Region& a = regions_[i];
                const Region& b = regions_[j];
                a.rect = united(a.rect, b.rect);
                a.firstChange = std::min(a.firstChange, b.firstChange);
                a.lastChange = std::max(a.lastChange, b.lastChange);
                a.waitFrom = std::min(a.waitFrom, b.waitFrom);
                regions_.erase(regions_.begin() + static_cast<std::ptrdiff_t>(j));
                merged = true;
                break;
            }
        }
    }
}

Result<void> ShownText::readRegion(const Region& region, const Bitmap& picture) {
    const Rect area = intersected(region.rect, {0, 0, picture.width, picture.height});
    if (area.width < settings_.smallestSide || area.height < settings_.smallestSide) return {};
    auto lines = SR_TRY(reader_.read(picture, area));
    pixelsRead_ += std::int64_t{area.width} * area.height;
    ++readings_;
    // Nothing in the area changed since its last change: that is when it started to look like this.
    const std::int32_t since = region.lastChange;
    for (auto& line : lines) {
        if (line.text.empty()) continue;
        auto same = std::find_if(shown_.begin(), shown_.end(), [&](const Shown& s) {
            return s.entry.text == line.text && samePlace(s.entry.rect, line.rect) &&
                   (s.open || s.entry.lastFrame + 1 >= region.firstChange);
        });
        if (same != shown_.end()) {
            same->open = true;
            same->entry.confidence = std::max(same->entry.confidence, line.confidence);
            continue;
        }
        Shown s;
        s.entry.text = std::move(line.text);
        s.entry.rect = line.rect;
        s.entry.confidence = line.confidence;
        s.entry.firstFrame = since;
        s.entry.lastFrame = since;
        shown_.push_back(std::move(s));
    }
    return {};
}

void ShownText::retire(std::int32_t before) {
    // A closed line can go on only through a region whose changes began by the frame after its
    // last one; regions that begin later cannot bring it back.
    for (const auto& r : regions_) before = std::min(before, r.firstChange);
    auto gone = std::stable_partition(shown_.begin(), shown_.end(),
                                      [&](const Shown& s) { return s.open || s.entry.lastFrame + 1 >= before; });
    for (auto it = gone; it != shown_.end(); ++it) done_.push_back(std::move(it->entry));
    shown_.erase(gone, shown_.end());
}

Result<void> ShownText::frame(std::int32_t n, const Bitmap& picture, std::span<const Rect> changed) {
    const Rect whole{0, 0, picture.width, picture.height};
    for (const auto& c : changed) {
        const Rect r = intersected(c, whole);
        if (!r.empty()) addChange(n, r);
    }
    mergeRegions();
    for (std::size_t i = 0; i < regions_.size();) {
        Region& r = regions_[i];
        if (n - r.lastChange >= settings_.settleFrames) {
            SR_TRY(readRegion(r, picture));
            regions_.erase(regions_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        if (n - r.waitFrom >= settings_.longestWaitFrames) {
            SR_TRY(readRegion(r, picture));
            r.waitFrom = n;
        }
        ++i;
    }
    for (auto& s : shown_)
        if (s.open) s.entry.lastFrame = n;
    lastFrame_ = n;
    retire(n);
    return {};
}

Result<void> ShownText::finish(const Bitmap& picture) {
    for (const auto& r : regions_) SR_TRY(readRegion(r, picture));
    regions_.clear();
    for (auto& s : shown_) {
        if (s.open) s.entry.lastFrame = std::max(lastFrame_, s.entry.firstFrame);
        done_.push_back(std::move(s.entry));
    }
    shown_.clear();
    std::stable_sort(done_.begin(), done_.end(), [](const TextEntry& a, const TextEntry& b) {
        if (a.firstFrame != b.firstFrame) return a.firstFrame < b.firstFrame;
        if (a.rect.y != b.rect.y) return a.rect.y < b.rect.y;
        return a.rect.x < b.rect.x;
    });
    return {};
}

}  // namespace sr::text
