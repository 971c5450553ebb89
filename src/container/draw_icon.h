#pragma once
// Drawing a cursor shape onto a picture as the system draws an icon: mask-based images are opaque
// where their AND bit is 0 and XOR their colour onto the picture where it is 1 (black leaves the
// picture as it is, white inverts it); alpha-blended images are blended by their alpha.

#include <cstdint>

#include "container/bitmap.h"
#include "container/ico_loader.h"

namespace sr {

// Draws `icon` with its top-left corner at (x, y), clipped to `target`.
void drawIcon(Bitmap& target, const IconImage& icon, std::int32_t x, std::int32_t y);

}  // namespace sr
