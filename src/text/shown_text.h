#pragma once
// The text shown in a section, found from what its frames change. A frame record redraws only the
// blocks that changed, so the text on screen can be read where and when it appeared instead of in
// every frame. The screen is kept as tiles, each knowing when it last changed and whether it has
// changed since it was last read. Changed tiles that have stayed unchanged for `settleFrames`
// frames are read together, each group of neighbouring tiles as one region (a window that opened, a
// line that was typed, a page that stopped scrolling), while tiles that are still changing wait:
// a caret blinking in one corner does not hold back the rest of the screen. Changed tiles that
// never settle (a video inside the recording) are read anyway every `longestWaitFrames` frames.
//
// A line stays "shown" until a later change touches it; when the same text is read again in the
// same place right after (a blinking text cursor, a key frame redrawing the same picture), the
// entry goes on instead of a second one being made. The same text coming back after it was gone is
// a new entry: it was shown again.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "container/bitmap.h"

namespace sr::text {

struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
    std::int32_t right() const { return x + width; }
    std::int32_t bottom() const { return y + height; }
    bool operator==(const Rect&) const = default;
};

Rect united(const Rect& a, const Rect& b);
Rect intersected(const Rect& a, const Rect& b);
bool intersects(const Rect& a, const Rect& b);
// `r` grown by `by` pixels on every side.
Rect grown(const Rect& r, std::int32_t by);

// A line of text the reader found, in the picture's coordinates.
struct TextLine {
    std::string text;  // UTF-8
    Rect rect;
    std::int32_t confidence = 0;  // 0..100
};

// Reads the text in one area of a picture (an OCR engine; the tests' fakes).
class TextReader {
public:
    virtual ~TextReader() = default;
    virtual Result<std::vector<TextLine>> read(const Bitmap& picture, const Rect& area) = 0;
};

// A line shown from frame firstFrame to lastFrame (both included, counted from 0).
struct TextEntry {
    std::string text;
    Rect rect;
    std::int32_t confidence = 0;
    std::int32_t firstFrame = 0;
    std::int32_t lastFrame = 0;
};

struct ReadingSettings {
    std::int32_t settleFrames = 5;
    // Settled tiles beside tiles still changing wait this long for them (a line typed letter by
    // letter is read whole), then are read on their own (a window beside a blinking caret).
    std::int32_t patienceFrames = 15;
    std::int32_t longestWaitFrames = 100;
    // A change this close to a line shown has it read again: a letter typed behind it, the text
    // cursor blinking at its end.
    std::int32_t joinDistance = 8;
    // Smaller regions hold no readable text.
    std::int32_t smallestSide = 6;
    // The side of the tiles whose changes are followed: changed tiles side by side (also corner to
    // corner) belong to one region.
    std::int32_t tileSize = 16;
};

// The settings for a section whose frames are `framePeriodMs` apart: settled after 0.8 s unchanged,
// a patience of 2.4 s, read anyway after 10 s of changes.
ReadingSettings readingSettingsFor(std::int32_t framePeriodMs);

class ShownText {
public:
    // `reader` outlives the object.
    ShownText(TextReader& reader, ReadingSettings settings);

    // Frame n (from 0, in order) as composed, and the areas that changed since frame n - 1 (for the
    // first frame: the whole picture).
    Result<void> frame(std::int32_t n, const Bitmap& picture, std::span<const Rect> changed);
    // The section ended with the last frame given, whose picture this is: what has not settled is
    // read as it stands, every line still shown ends there.
    Result<void> finish(const Bitmap& picture);

    // The entries in the order they appeared (then top to bottom, left to right).
    const std::vector<TextEntry>& entries() const { return done_; }
    // Pixels handed to the reader so far.
    std::int64_t pixelsRead() const { return pixelsRead_; }
    std::int64_t readings() const { return readings_; }

private:
    struct Region {
        Rect rect;
        std::int32_t firstChange = 0;
        std::int32_t lastChange = 0;
    };
    struct Tile {
        std::int32_t dirtySince = -1;  // the first change not read yet; -1: read as it is
        std::int32_t lastChange = -1;
    };
    struct Shown {
        TextEntry entry;
        bool open = true;
    };

    void addChange(std::int32_t n, const Rect& changed);
    void markTiles(std::int32_t n, const Rect& r);
    // Groups of neighbouring dirty tiles that `member` accepts, each read as one region when
    // `after(region, besideOtherDirtyTiles)` answers true; then `after(tile)` is done to each of its
    // tiles.
    template <class Member, class After>
    Result<void> readGroups(std::int32_t n, const Bitmap& picture, Member member, After after);
    // The last change of the tiles under `r`; -1 when none changed.
    std::int32_t lastChangeUnder(const Rect& r) const;
    Result<void> readRegion(const Region& region, const Bitmap& picture);
    // Hands the closed lines that nothing can bring back any more to the finished entries.
    void retire(std::int32_t before);

    TextReader& reader_;
    ReadingSettings settings_;
    std::int32_t columns_ = 0, rows_ = 0;
    std::vector<Tile> tiles_;
    bool anyDirty_ = false;
    std::vector<Shown> shown_;
    std::vector<TextEntry> done_;
    std::int32_t lastFrame_ = -1;
    std::int64_t pixelsRead_ = 0;
    std::int64_t readings_ = 0;
};

}  // namespace sr::text
