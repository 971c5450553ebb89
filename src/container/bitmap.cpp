/*
 * Copies one picture into another row by row, after clipping the rectangle to the target.
 */
#include "container/bitmap.h"

#include <algorithm>
#include <cstring>

namespace sr {

void Bitmap::draw(const Bitmap& src, std::int32_t x, std::int32_t y) {
    if (src.empty() || empty()) return;
    // Worked out in 64 bits so that x + src.width cannot overflow. With x = -3, x0 is 0 and
    // copying starts at source column 3.
    std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
    std::int64_t x1 = std::min<std::int64_t>(static_cast<std::int64_t>(x) + src.width, width);
    std::int64_t y1 = std::min<std::int64_t>(static_cast<std::int64_t>(y) + src.height, height);
    if (x0 >= x1 || y0 >= y1) return;
    for (std::int64_t row = y0; row < y1; ++row) {
        const std::uint32_t* s = src.row(static_cast<std::int32_t>(row - y)) + (x0 - x);
        std::memcpy(this->row(static_cast<std::int32_t>(row)) + x0, s, static_cast<std::size_t>(x1 - x0) * 4);
    }
}

}  // namespace sr
