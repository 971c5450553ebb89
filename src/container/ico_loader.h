#pragma once
// Icon and cursor files held in memory (the recorded cursor shapes): the directory, its entries, and
// each entry's image, a DIB (1, 4, 8, 16, 24 or 32 bits with its AND mask) or a PNG. Every offset
// and size is checked against the buffer before it is read.

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "container/bitmap.h"
#include "container/byte_source.h"

namespace sr {

// The size at which the player draws a cursor shape, as the system draws an icon.
inline constexpr std::int32_t kStandardIconSize = 32;

struct IconEntry {
    std::int32_t width = 0;   // from the directory; a stored 0 means 256
    std::int32_t height = 0;
    std::uint8_t colorCount = 0;
    std::uint16_t planesOrHotspotX = 0;    // planes for icons, hotspot x for cursors
    std::uint16_t bitCountOrHotspotY = 0;  // bit count for icons, hotspot y for cursors
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
};

struct IconDirectory {
    std::uint16_t type = 1;  // 1 icon, 2 cursor
    std::vector<IconEntry> entries;
};

// One image of an icon as the system draws it. `image` has straight (not premultiplied) alpha and
// is transparent where the AND mask says. A mask-based image is opaque where its AND bit is 0 and
// has alpha 0 where it is 1; its colour bits are kept there because drawing XORs them onto the
// screen (black leaves the screen as it is, white inverts it). An alpha-blended image (32 bits with
// alpha, or PNG) is blended by its alpha and has no such XOR part.
struct IconImage {
    Bitmap image;
    bool alphaBlended = false;
};

Result<IconDirectory> readIconDirectory(ByteSpan file);

// The bit depth of an entry's image, read from its own header (32 for PNG images).
Result<std::int32_t> iconEntryDepth(ByteSpan file, const IconEntry& entry);

// Decodes one entry's image at its own size.
Result<IconImage> loadIconImage(ByteSpan file, const IconEntry& entry);

// The icon as the system draws it: the entry closest to 32 x 32 (smallest sum of width and height
// differences; among those, the depth closest to 32 bits, the first on a tie), scaled to 32 x 32 by
// nearest neighbour when its size differs.
Result<IconImage> loadIconForDrawing(ByteSpan file);

// Draws `icon` with its top-left corner at (x, y): alpha-blended images are blended, mask-based
// images are copied where opaque and XORed onto `dest` where their AND bit is set. Clipped to
// `dest`; `dest` stays opaque.
void drawIcon(Bitmap& dest, std::int32_t x, std::int32_t y, const IconImage& icon);

}  // namespace sr
