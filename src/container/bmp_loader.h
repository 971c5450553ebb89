#pragma once
// Whole BMP files held in memory: the file header, the info header, masks and colour table, and the
// pixel rows, each checked against the buffer before it is read. Accepts 1, 4, 8, 16, 24 and 32 bits
// per pixel, BI_RGB and (16 and 32 bits) BI_BITFIELDS, bottom-up and top-down rows. The picture comes
// out opaque; 16-bit pixels are widened by bit replication, so white stays white.

#include "base/result.h"
#include "container/bitmap.h"
#include "container/byte_source.h"
#include "container/dib_decoder.h"

namespace sr {

struct BmpInfo {
    DibHeader dib;
    std::int64_t pixelOffset = 0;  // file offset of the first stored row
};

// Reads and checks the headers only: sizes, depth, compression, masks, colour table, and that the
// pixel rows lie inside `file`.
Result<BmpInfo> readBmpInfo(ByteSpan file);

Result<Bitmap> loadBmp(ByteSpan file);

// As loadBmp, into `out`, whose pixel storage is reused when the size matches. On failure `out` is
// left unspecified.
Result<void> loadBmpInto(ByteSpan file, Bitmap& out);

}  // namespace sr
