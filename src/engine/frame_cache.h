#pragma once
// Pictures a seek can go on from instead of its key frame.
//
// A seek to frame n rebuilds the picture from the key frame at or before n, decoding every record
// in between onto a working bitmap. The state such a seek reaches after any frame f of that run —
// the working bitmap, the cursor shape and position, the stream at frame f + 1's record — depends
// only on the records from the key frame to f. So a later seek to n >= f with the same key frame
// may start from a kept state of f and decode only f + 1 .. n: the result is the same to the pixel.
// The states come from seeks and from the frame step, which keeps the same working bitmap beside
// the picture it shows.
//
// Pictures are kept as tiles of 64 x 64 pixels; a tile equal to the one at the same place in the
// neighbouring kept picture is shared, so states a second apart of a screen recording cost little
// more than what changed between them. A picture that grew from a kept state by drawing blocks
// onto it says which tiles the blocks touched (TileChanges); the others are that state's, and only
// the touched ones are compared and copied. Within the memory budget the states are spread as evenly as
// possible: when it is exceeded, the state whose loss leaves the shortest gap goes first.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "container/bitmap.h"
#include "container/frame_reader.h"
#include "container/ico_loader.h"
#include "container/section.h"

namespace sr::engine {

inline constexpr std::size_t kDefaultSeekMemory = std::size_t{256} << 20;

// The state of a seek run after frame `frame`.
struct SeekPoint {
    std::int32_t frame = 0;
    std::int32_t keyIndex = 0;  // the key frame the run started from
    // The cursor shape after the frame, when a record of the run loaded one; otherwise the run left
    // the shape as it found it, and so does a seek going on from here.
    bool cursorLoaded = false;
    std::optional<IconImage> cursor;
    PointF cursorPos;
    std::int64_t nextRecord = 0;  // file offset of frame + 1's record (first byte)
};

// The tiles of a picture touched since it was a kept state's (frame `base`), or since it was made
// (base -1: every tile counts as touched).
class TileChanges {
public:
    static constexpr std::int32_t kTileSide = 64;

    // The picture is now kept state `base`'s (or a new one, base -1), of that size.
    void start(std::int32_t base, std::int32_t width, std::int32_t height);
    // A block of that size was drawn with its top-left corner at (left, top).
    void touch(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);

    std::int32_t base() const { return base_; }
    bool touched(std::size_t tile) const { return base_ < 0 || touched_[tile] != 0; }
    bool fits(std::int32_t width, std::int32_t height) const { return width == width_ && height == height_; }

private:
    std::int32_t base_ = -1;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int32_t across_ = 0;
    std::vector<std::uint8_t> touched_;
};

class FrameCache {
public:
    explicit FrameCache(std::size_t budgetBytes = kDefaultSeekMemory) : budget_(budgetBytes) {}

    // A new section: forgets every state; `keyFrames` are the section's (the spacing of states is
    // measured within the runs they start).
    void reset(const std::vector<KeyFrame>& keyFrames, std::int32_t frameCount);
    void setBudget(std::size_t bytes);
    std::size_t budget() const { return budget_; }

    // Keeps `picture` as the state `point` (unless that frame is kept already), then trims to the
    // budget. With `changes`, tiles it does not name as touched are taken from its base state
    // when that is still kept.
    void remember(const SeekPoint& point, const Bitmap& picture, const TileChanges* changes = nullptr);
    bool contains(std::int32_t frame) const { return entries_.count(frame) != 0; }
    // The last kept state of the run of key frame `keyIndex` at or before `frame`; null when none.
    const SeekPoint* find(std::int32_t keyIndex, std::int32_t frame) const;
    // The picture of a state that find() returned.
    void picture(const SeekPoint& point, Bitmap& out) const;

    std::size_t bytes() const { return bytes_; }  // pixel memory held, shared tiles once
    std::size_t size() const { return entries_.size(); }

private:
    using Tile = std::shared_ptr<const std::vector<std::uint32_t>>;
    struct Entry {
        SeekPoint point;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::vector<Tile> tiles;  // row-major over the tile grid
    };

    const Entry* neighbour(std::int32_t frame, std::int32_t width, std::int32_t height) const;
    std::int32_t runEnd(std::int32_t keyIndex) const;
    void erase(std::map<std::int32_t, Entry>::iterator it);
    void trim();

    std::size_t budget_;
    std::size_t bytes_ = 0;
    std::vector<KeyFrame> keyFrames_;
    std::int32_t frameCount_ = 0;
    std::map<std::int32_t, Entry> entries_;
};

}  // namespace sr::engine
