#pragma once
// Pictures as PNG files (opaque RGB), for `screenreel frames`.

#include <cstdint>
#include <vector>

#include "container/bitmap.h"
#include "container/result.h"

namespace sr::cli {

// The picture as the bytes of a PNG file.
Result<std::vector<std::uint8_t>> encodePng(const Bitmap& picture);

}  // namespace sr::cli
