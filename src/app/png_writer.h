#pragma once
// Pictures as PNG files (opaque RGB), for `screenreel frames`.

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "container/bitmap.h"

namespace sr::cli {

// The picture as the bytes of a PNG file.
Result<std::vector<std::uint8_t>> encodePng(const Bitmap& picture);

}  // namespace sr::cli
