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

// One callable from several lambdas: readGroups asks it whether to read a group (with the region)
// and what to do to each tile read.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

ReadingSettings readingSettingsFor(std::int32_t framePeriodMs) {
    const std::int32_t period = std::max(framePeriodMs, 1);
    ReadingSettings s;
    s.settleFrames = std::max(1, (800 + period - 1) / period);
    s.patienceFrames = std::max(s.settleFrames + 1, (2400 + period - 1) / period);
    s.longestWaitFrames = std::max(s.patienceFrames + 1, (10000 + period - 1) / period);
    return s;
}

ShownText::ShownText(TextReader& reader, ReadingSettings settings) : reader_(reader), settings_(settings) {
    settings_.tileSize = std::max(settings_.tileSize, 1);
}

void ShownText::markTiles(std::int32_t n, const Rect& r) {
    const std::int32_t t = settings_.tileSize;
    const std::int32_t x0 = std::max(0, r.x / t), y0 = std::max(0, r.y / t);
    const std::int32_t x1 = std::min(columns_, (r.right() + t - 1) / t), y1 = std::min(rows_, (r.bottom() + t - 1) / t);
    for (std::int32_t y = y0; y < y1; ++y)
        for (std::int32_t x = x0; x < x1; ++x) {
            Tile& tile = tiles_[static_cast<std::size_t>(y) * columns_ + x];
            if (tile.dirtySince < 0) tile.dirtySince = n;
            tile.lastChange = n;
        }
}

void ShownText::addChange(std::int32_t n, const Rect& changed) {
    markTiles(n, changed);
    const Rect near = grown(changed, settings_.joinDistance);
    // A line that the change touches (or comes up close to: a letter typed behind it) is no longer
    // known to be shown as it was read; its place is read again with the change. A line that ends
    // before it could have settled was read from pixels still changing (a half-typed word): it
    // was never shown as read, and goes.
    for (auto it = shown_.begin(); it != shown_.end();) {
        if (!it->open || !intersects(near, it->entry.rect)) {
            ++it;
            continue;
        }
        markTiles(n, it->entry.rect);
        if (n - it->entry.firstFrame < settings_.settleFrames) {
            it = shown_.erase(it);
            continue;
        }
        it->open = false;
        it->entry.lastFrame = n - 1;
        ++it;
    }
}

template <class Member, class After>
Result<void> ShownText::readGroups(std::int32_t n, const Bitmap& picture, Member member, After after) {
    const std::int32_t t = settings_.tileSize;
    std::vector<char> seen(tiles_.size(), 0);
    std::vector<std::size_t> group, queue;
    for (std::size_t start = 0; start < tiles_.size(); ++start) {
        if (seen[start] || !member(tiles_[start])) continue;
        group.clear();
        queue.assign(1, start);
        seen[start] = 1;
        Region region{{}, n, 0};
        bool touchesOthers = false;  // a dirty tile beside the group is not in it
        while (!queue.empty()) {
            const std::size_t i = queue.back();
            queue.pop_back();
            group.push_back(i);
            const auto x = static_cast<std::int32_t>(i % static_cast<std::size_t>(columns_));
            const auto y = static_cast<std::int32_t>(i / static_cast<std::size_t>(columns_));
            region.rect = united(region.rect, {x * t, y * t, t, t});
            region.firstChange = std::min(region.firstChange, tiles_[i].dirtySince);
            region.lastChange = std::max(region.lastChange, tiles_[i].lastChange);
            for (std::int32_t dy = -1; dy <= 1; ++dy)
                for (std::int32_t dx = -1; dx <= 1; ++dx) {
                    const std::int32_t nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= columns_ || ny >= rows_) continue;
                    const std::size_t j = static_cast<std::size_t>(ny) * columns_ + nx;
                    if (!member(tiles_[j])) {
                        touchesOthers = touchesOthers || tiles_[j].dirtySince >= 0;
                        continue;
                    }
                    if (seen[j]) continue;
                    seen[j] = 1;
                    queue.push_back(j);
                }
        }
        if (!after(region, touchesOthers)) continue;
        SR_TRY(readRegion(region, picture));
        for (std::size_t i : group) after(tiles_[i]);
    }
    return {};
}

std::int32_t ShownText::lastChangeUnder(const Rect& r) const {
    const std::int32_t t = settings_.tileSize;
    std::int32_t last = -1;
    const std::int32_t x0 = std::max(0, r.x / t), y0 = std::max(0, r.y / t);
    const std::int32_t x1 = std::min(columns_, (r.right() + t - 1) / t), y1 = std::min(rows_, (r.bottom() + t - 1) / t);
    for (std::int32_t y = y0; y < y1; ++y)
        for (std::int32_t x = x0; x < x1; ++x)
            last = std::max(last, tiles_[static_cast<std::size_t>(y) * columns_ + x].lastChange);
    return last;
}

Result<void> ShownText::readRegion(const Region& region, const Bitmap& picture) {
    // Lines shown right beside the region are read with it: the part of a line typed after its
    // start was read belongs to that line.
    Rect wanted = region.rect;
    for (const auto& s : shown_)
        if (s.open && intersects(grown(region.rect, settings_.tileSize), s.entry.rect)) wanted = united(wanted, s.entry.rect);
    const Rect area = intersected(wanted, {0, 0, picture.width, picture.height});
    if (area.width < settings_.smallestSide || area.height < settings_.smallestSide) return {};
    auto lines = SR_TRY(reader_.read(picture, area));
    pixelsRead_ += std::int64_t{area.width} * area.height;
    ++readings_;
    // A line shown inside the area that this reading does not find again is no longer shown (the
    // start of a line read before the rest of it was typed).
    std::vector<bool> foundAgain(shown_.size(), false);
    const std::size_t before = shown_.size();
    for (auto& line : lines) {
        if (line.text.empty()) continue;
        auto same = std::find_if(shown_.begin(), shown_.end(), [&](const Shown& s) {
            return s.entry.text == line.text && samePlace(s.entry.rect, line.rect) &&
                   (s.open || s.entry.lastFrame + 1 >= region.firstChange);
        });
        if (same != shown_.end()) {
            foundAgain[static_cast<std::size_t>(same - shown_.begin())] = true;
            same->open = true;
            same->entry.confidence = std::max(same->entry.confidence, line.confidence);
            continue;
        }
        // Nothing under the line changed since its tiles last did: that is when it started to look
        // like this (a region may hold older and newer parts).
        const std::int32_t since = std::max(0, lastChangeUnder(line.rect));
        Shown s;
        foundAgain.push_back(true);
        s.entry.text = std::move(line.text);
        s.entry.rect = line.rect;
        s.entry.confidence = line.confidence;
        s.entry.firstFrame = since;
        s.entry.lastFrame = since;
        shown_.push_back(std::move(s));
    }
    for (std::size_t i = 0; i < before; ++i) {
        Shown& s = shown_[i];
        if (s.open && !foundAgain[i] && intersected(s.entry.rect, area) == s.entry.rect) {
            s.open = false;
            s.entry.lastFrame = std::max(s.entry.firstFrame, region.lastChange - 1);
        }
    }
    return {};
}

void ShownText::retire(std::int32_t before) {
    // A closed line can go on only through a region whose changes began by the frame after its
    // last one; regions of tiles that became dirty later cannot bring it back.
    for (const Tile& tile : tiles_)
        if (tile.dirtySince >= 0) before = std::min(before, tile.dirtySince);
    auto gone = std::stable_partition(shown_.begin(), shown_.end(),
                                      [&](const Shown& s) { return s.open || s.entry.lastFrame + 1 >= before; });
    for (auto it = gone; it != shown_.end(); ++it) done_.push_back(std::move(it->entry));
    shown_.erase(gone, shown_.end());
}

Result<void> ShownText::frame(std::int32_t n, const Bitmap& picture, std::span<const Rect> changed) {
    const std::int32_t t = settings_.tileSize;
    const std::int32_t columns = (picture.width + t - 1) / t, rows = (picture.height + t - 1) / t;
    if (columns != columns_ || rows != rows_) {
        columns_ = columns;
        rows_ = rows;
        tiles_.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), Tile{});
        anyDirty_ = false;
    }
    const Rect whole{0, 0, picture.width, picture.height};
    for (const auto& c : changed) {
        const Rect r = intersected(c, whole);
        if (r.empty()) continue;
        addChange(n, r);
        anyDirty_ = true;
    }
    if (anyDirty_) {
        // Settled tiles first, each group once no tile beside it is still changing (the rest of a
        // line being typed), or after the patience; then tiles that have waited too long,
        // settled or not.
        SR_TRY(readGroups(
            n, picture, [&](const Tile& tile) { return tile.dirtySince >= 0 && n - tile.lastChange >= settings_.settleFrames; },
            Overload{[&](const Region& r, bool besideChanges) {
                         return !besideChanges || n - r.firstChange >= settings_.patienceFrames;
                     },
                     [](Tile& tile) { tile.dirtySince = -1; }}));
        SR_TRY(readGroups(
            n, picture, [](const Tile& tile) { return tile.dirtySince >= 0; },
            Overload{[&](const Region& r, bool) { return n - r.firstChange >= settings_.longestWaitFrames; },
                     [&](Tile& tile) { tile.dirtySince = n; }}));
        anyDirty_ = std::any_of(tiles_.begin(), tiles_.end(), [](const Tile& tile) { return tile.dirtySince >= 0; });
    }
    for (auto& s : shown_)
        if (s.open) s.entry.lastFrame = n;
    lastFrame_ = n;
    retire(n);
    return {};
}

Result<void> ShownText::finish(const Bitmap& picture) {
    if (anyDirty_)
        SR_TRY(readGroups(lastFrame_, picture, [](const Tile& tile) { return tile.dirtySince >= 0; },
                          Overload{[](const Region&, bool) { return true; }, [](Tile& tile) { tile.dirtySince = -1; }}));
    anyDirty_ = false;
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
