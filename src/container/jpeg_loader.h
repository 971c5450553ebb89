#pragma once
// JPEG files held in memory (frame blocks of codec 0), decoded with libjpeg in its default settings
// into opaque 32-bit pixels. libjpeg's fatal errors come back as errors, never as an exit; a file
// that ends before its picture does is an error too (libjpeg alone would fill the rest with grey).

#include <cstdint>

#include "base/result.h"
#include "container/bitmap.h"
#include "container/byte_source.h"

namespace sr {

// Largest picture accepted, in pixels; refused before any pixel memory is allocated.
inline constexpr std::int64_t kMaxJpegPixels = 16384LL * 16384LL;
// A progressive file may not have more scans than this (each scan is a pass over the picture).
inline constexpr int kMaxJpegScans = 500;

struct JpegInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t components = 0;
    bool progressive = false;
};

// Reads the headers up to the first scan.
Result<JpegInfo> readJpegInfo(ByteSpan file);

Result<Bitmap> loadJpeg(ByteSpan file);

// As loadJpeg, into `out`, whose pixel storage is reused when the size matches. On failure `out` is
// left unspecified.
Result<void> loadJpegInto(ByteSpan file, Bitmap& out);

}  // namespace sr
