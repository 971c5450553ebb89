#pragma once
// PNG pictures held in memory (icon entries stored as PNG), through libpng's simplified API.

#include <cstdint>

#include "base/result.h"
#include "container/bitmap.h"
#include "container/byte_source.h"

namespace sr {

bool isPng(ByteSpan data);

// Decodes to straight-alpha 32-bit pixels. Pictures wider or taller than `maxSide` are refused
// before any pixel memory is allocated.
Result<Bitmap> decodePng(ByteSpan data, std::int32_t maxSide);

}  // namespace sr
