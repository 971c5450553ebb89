/*
 * Keeps decoder states along the recording, each with its picture, so that a seek can resume from
 * a nearby state and not from the key frame. Pictures are cut into tiles held by shared pointers,
 * and states whose tiles are equal share them, so a state costs only what differs. A TileChanges
 * is started from a base state and told of each drawn rectangle; remember uses it to find the
 * unchanged tiles. find and then picture bring a state back, while trim drops states once the byte
 * count exceeds the budget.
 */
#include "engine/frame_cache.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace sr::engine {

namespace {

constexpr std::int32_t kTileSide = TileChanges::kTileSide;

// Rounds up: a picture one pixel wider than a whole number of tiles gets one more, narrow tile,
// and 0 pixels need none.
std::int32_t tilesAcross(std::int32_t pixels) { return (pixels + kTileSide - 1) / kTileSide; }

}  // namespace

void TileChanges::start(std::int32_t base, std::int32_t width, std::int32_t height) {
    base_ = base;
    width_ = width;
    height_ = height;
    across_ = tilesAcross(width);
    // Flags are row by row, the same order in which remember builds an entry's tiles; the two must
    // stay alike because one index serves both.
    touched_.assign(static_cast<std::size_t>(across_) * static_cast<std::size_t>(tilesAcross(height)), 0);
}

void TileChanges::touch(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
    // A negative base means there is no state to compare with, so there is nothing to record.
    if (base_ < 0) return;
    // The rectangle is clipped in 64 bits, so left + width cannot overflow and parts outside the
    // picture are dropped.
    const std::int64_t x0 = std::max<std::int64_t>(left, 0), y0 = std::max<std::int64_t>(top, 0);
    const std::int64_t x1 = std::min<std::int64_t>(static_cast<std::int64_t>(left) + width, width_);
    const std::int64_t y1 = std::min<std::int64_t>(static_cast<std::int64_t>(top) + height, height_);
    if (x0 >= x1 || y0 >= y1) return;
    // The right and bottom edges are exclusive; the - 1 keeps a rectangle that ends exactly on a
    // tile border from marking the next tile.
    for (std::int64_t ty = y0 / kTileSide; ty <= (y1 - 1) / kTileSide; ++ty)
        for (std::int64_t tx = x0 / kTileSide; tx <= (x1 - 1) / kTileSide; ++tx)
            touched_[static_cast<std::size_t>(ty * across_ + tx)] = 1;
}

// Must run when the recording's section changes, as frame numbers are the only key to the entries.
// The budget stays as it was.
void FrameCache::reset(const std::vector<KeyFrame>& keyFrames, std::int32_t frameCount) {
    entries_.clear();
    bytes_ = 0;
    keyFrames_ = keyFrames;
    frameCount_ = frameCount;
}

void FrameCache::setBudget(std::size_t bytes) {
    budget_ = bytes;
    trim();
}

// Looks at the nearest state at or before the frame, then at the nearest after it. Only one of the
// same size will do, because tile indices and tile widths must match for the comparison in
// remember.
const FrameCache::Entry* FrameCache::neighbour(std::int32_t frame, std::int32_t width, std::int32_t height) const {
    auto after = entries_.upper_bound(frame);
    if (after != entries_.begin()) {
        const Entry& before = std::prev(after)->second;
        if (before.width == width && before.height == height) return &before;
    }
    if (after != entries_.end() && after->second.width == width && after->second.height == height) return &after->second;
    return nullptr;
}

void FrameCache::remember(const SeekPoint& point, const Bitmap& picture, const TileChanges* changes) {
    // The first state kept for a frame stays; a later one for the same frame is not stored.
    if (budget_ == 0 || contains(point.frame)) return;
    Entry entry;
    entry.point = point;
    entry.width = picture.empty() ? 0 : picture.width;
    entry.height = picture.empty() ? 0 : picture.height;
    // The state the picture grew from, when it is still kept: its untouched tiles are the picture's.
    const Entry* base = nullptr;
    if (changes && changes->base() >= 0 && changes->fits(entry.width, entry.height)) {
        auto it = entries_.find(changes->base());
        if (it != entries_.end() && it->second.width == entry.width && it->second.height == entry.height)
            base = &it->second;
    }
    const Entry* near = base ? base : neighbour(point.frame, entry.width, entry.height);
    const std::int32_t across = tilesAcross(entry.width), down = tilesAcross(entry.height);
    entry.tiles.reserve(static_cast<std::size_t>(across) * static_cast<std::size_t>(down));
    for (std::int32_t ty = 0; ty < down; ++ty) {
        const std::int32_t y0 = ty * kTileSide, h = std::min(kTileSide, entry.height - y0);
        for (std::int32_t tx = 0; tx < across; ++tx) {
            const std::int32_t x0 = tx * kTileSide, w = std::min(kTileSide, entry.width - x0);
            const auto rowBytes = static_cast<std::size_t>(w) * 4;
            // The size of the list so far is the index of the tile being made. An untouched tile
            // is taken over without comparing pixels, so every change since the base must have
            // been reported to touch, or an old tile would be shown.
            if (base && !changes->touched(entry.tiles.size())) {
                entry.tiles.push_back(base->tiles[entry.tiles.size()]);
                continue;
            }
            // A touched tile is still compared, since drawing often leaves the same pixels behind.
            if (near) {
                const Tile& other = near->tiles[entry.tiles.size()];
                bool same = true;
                for (std::int32_t r = 0; r < h && same; ++r) {
                    // Rows are packed at the tile's own width w, which is smaller in the last
                    // column; picture() must compute the same w to read them back.
                    const std::uint32_t* kept = other->data() + static_cast<std::size_t>(r) * w;
                    same = std::memcmp(picture.row(y0 + r) + x0, kept, rowBytes) == 0;
                }
                if (same) {
                    entry.tiles.push_back(other);
                    continue;
                }
            }
            auto tile = std::make_shared<std::vector<std::uint32_t>>(static_cast<std::size_t>(w) * h);
            for (std::int32_t r = 0; r < h; ++r)
                std::memcpy(tile->data() + static_cast<std::size_t>(r) * w, picture.row(y0 + r) + x0, rowBytes);
            // Only new tiles are counted, so a tile shared by several states weighs once.
            bytes_ += tile->size() * 4;
            entry.tiles.push_back(std::move(tile));
        }
    }
    entries_.emplace(point.frame, std::move(entry));
    // May drop any state, even the one just added, so a pointer obtained from find must not be
    // used after this.
    trim();
}

// The result points into the cache and lasts only as long as its state is kept.
const SeekPoint* FrameCache::find(std::int32_t keyIndex, std::int32_t frame) const {
    auto after = entries_.upper_bound(frame);
    if (after == entries_.begin()) return nullptr;
    const SeekPoint& point = std::prev(after)->second.point;
    // Runs are consecutive frame ranges: the last state at or before `frame` of another run means
    // this run has none.
    return point.keyIndex == keyIndex ? &point : nullptr;
}

void FrameCache::picture(const SeekPoint& point, Bitmap& out) const {
    // Throws std::out_of_range when the state for this frame is no longer kept.
    const Entry& entry = entries_.at(point.frame);
    out.width = entry.width;
    out.height = entry.height;
    out.pixels.clear();
    out.pixels.reserve(static_cast<std::size_t>(entry.width) * static_cast<std::size_t>(entry.height));
    const std::int32_t across = tilesAcross(entry.width);
    for (std::int32_t y = 0; y < entry.height; ++y) {
        const std::int32_t ty = y / kTileSide, r = y % kTileSide;
        for (std::int32_t tx = 0; tx < across; ++tx) {
            const auto w = static_cast<std::size_t>(std::min(kTileSide, entry.width - tx * kTileSide));
            const std::size_t tile = static_cast<std::size_t>(ty * across + tx);
            const std::uint32_t* src = entry.tiles[tile]->data() + static_cast<std::size_t>(r) * w;
            // Each picture row is appended piece by piece across the tiles, which fills the
            // reserved space without clearing it first.
            out.pixels.insert(out.pixels.end(), src, src + w);
        }
    }
}

// The end is exclusive: the next run's key frame, or the frame count for the last run.
std::int32_t FrameCache::runEnd(std::int32_t keyIndex) const {
    const auto next = static_cast<std::size_t>(keyIndex) + 1;
    return next < keyFrames_.size() ? keyFrames_[next].frame : frameCount_;
}

void FrameCache::erase(std::map<std::int32_t, Entry>::iterator it) {
    for (const Tile& tile : it->second.tiles) {
        // A count of 1 means no other state holds the tile, so its memory is really freed; a tile
        // still shared stays counted. This has to be asked before the entry is erased.
        if (tile.use_count() == 1) bytes_ -= tile->size() * 4;
    }
    entries_.erase(it);
}

void FrameCache::trim() {
    // Dropping a state whose tiles are all shared frees nothing, so the loop goes on until the
    // count fits or no state is left.
    while (bytes_ > budget_ && !entries_.empty()) {
        // The state whose loss leaves the shortest run of frames to decode: the gap from the state
        // (or key frame) before it to the state (or end of run) after it. A key frame counts one
        // frame further back, for its decoding.
        auto victim = entries_.end();
        std::int64_t shortest = std::numeric_limits<std::int64_t>::max();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            const SeekPoint& p = it->second.point;
            const auto key = static_cast<std::size_t>(p.keyIndex);
            std::int64_t before = key < keyFrames_.size() ? keyFrames_[key].frame - 1 : -1;
            if (it != entries_.begin() && std::prev(it)->second.point.keyIndex == p.keyIndex)
                before = std::prev(it)->first;
            std::int64_t after = runEnd(p.keyIndex);
            if (auto next = std::next(it); next != entries_.end() && next->second.point.keyIndex == p.keyIndex)
                after = next->first;
            // With a key frame at 0, states at 10, 15 and 40 and the run ending at 100, the gaps
            // are 15 - (-1) = 16, 40 - 10 = 30 and 100 - 15 = 85, so 10 goes. On a tie the earlier
            // state goes.
            if (after - before < shortest) {
                shortest = after - before;
                victim = it;
            }
        }
        erase(victim);
    }
}

}  // namespace sr::engine
