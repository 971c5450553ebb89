/*
 * Turns a BMP file held in memory into a bitmap. The headers are parsed and the extent of the
 * pixel rows is checked against the buffer first; the rows are decoded only once that has
 * succeeded.
 */
#include "container/bmp_loader.h"

#include <string>

namespace sr {

namespace {
constexpr std::int64_t kFileHeaderSize = 14;
}

Result<BmpInfo> readBmpInfo(ByteSpan file) {
    const std::int64_t size = static_cast<std::int64_t>(file.size());
    if (size < kFileHeaderSize) {
        return makeError("BMP file header is truncated (" + std::to_string(size) + " bytes)");
    }
    if (file[0] != 'B' || file[1] != 'M') return makeError("not a BMP file (no \"BM\" signature)");
    BmpInfo info;
    info.pixelOffset = loadU32(file.data() + 10);
    info.dib = SR_TRY(parseDibHeader(file.subspan(kFileHeaderSize), DibLayout::File, "BMP"));
    // The header parser was given the file from byte 14 on, so its table end is moved by 14 to
    // compare with an offset counted from the file's start.
    const std::int64_t tableEnd = kFileHeaderSize + info.dib.tableEnd;
    if (info.pixelOffset < tableEnd || info.pixelOffset > size) {
        return makeError("BMP has invalid pixel data offset " + std::to_string(info.pixelOffset) +
                         " (headers and colour table end at " + std::to_string(tableEnd) + ", file holds " +
                         std::to_string(size) + " bytes)");
    }
    const std::int64_t need = info.dib.pixelBytes();
    // The offset is at most the size by now, so the difference cannot be negative: 100 bytes with
    // offset 54 leave 46 for the rows.
    if (need > size - info.pixelOffset) {
        return makeError("BMP pixel rows need " + std::to_string(need) + " bytes at offset " +
                         std::to_string(info.pixelOffset) + ", the file holds only " +
                         std::to_string(size - info.pixelOffset));
    }
    return info;
}

Result<void> loadBmpInto(ByteSpan file, Bitmap& out) {
    BmpInfo info = SR_TRY(readBmpInfo(file));
    // Starts where the span parsed by readBmpInfo did, so the header's positions fit it.
    ByteSpan dib = file.subspan(kFileHeaderSize);
    decodeDibPixels(info.dib, dib, file.data() + info.pixelOffset, DibAlpha::Opaque, out);
    return {};
}

Result<Bitmap> loadBmp(ByteSpan file) {
    Bitmap out;
    SR_TRY(loadBmpInto(file, out));
    return out;
}

}  // namespace sr
