/*
 * Reads icon and cursor files from memory, picks the image that suits drawing and puts it onto a
 * bitmap. readIconDirectory yields the entries, loadIconForDrawing chooses one by size and then by
 * depth, and loadIconImage hands its bytes to the PNG or DIB decoder. The alphaBlended flag
 * travels with the pixels and tells drawIcon whether a pixel that is not opaque is blended or
 * XORed.
 */
#include "container/ico_loader.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "container/dib_decoder.h"
#include "container/png_decoder.h"

namespace sr {

namespace {

constexpr std::int64_t kDirectoryHeaderSize = 6;
constexpr std::int64_t kEntrySize = 16;
// Icon directories describe at most 256 x 256 pixels; a PNG entry may not claim more than this.
constexpr std::int32_t kMaxIconPngSide = 1024;

// Returns a view into the file, so the file's bytes must outlive it. The sum is taken in 64 bits
// because both fields are 32-bit values from the file: offset 0xFFFFFFF0 plus size 0x20 would wrap
// to 0x10 and pass the check.
Result<ByteSpan> entryBytes(ByteSpan file, const IconEntry& entry) {
    const std::int64_t end = static_cast<std::int64_t>(entry.offset) + entry.size;
    if (entry.size == 0 || end > static_cast<std::int64_t>(file.size())) {
        return makeError("icon image of " + std::to_string(entry.size) + " bytes at offset " +
                         std::to_string(entry.offset) + " lies outside the " + std::to_string(file.size()) +
                         "-byte icon file");
    }
    return file.subspan(entry.offset, entry.size);
}

// The colour rows start at tableEnd and the AND mask follows them directly. Transparency comes
// from one of the two: the alpha of a 32-bit image, or the mask.
Result<IconImage> decodeDibIcon(ByteSpan dib) {
    DibHeader h = SR_TRY(parseDibHeader(dib, DibLayout::Icon, "icon image"));
    const std::int64_t colourEnd = h.tableEnd + h.pixelBytes();
    if (colourEnd > static_cast<std::int64_t>(dib.size())) {
        return makeError("icon image colour rows need " + std::to_string(h.pixelBytes()) + " bytes at offset " +
                         std::to_string(h.tableEnd) + ", the image holds " + std::to_string(dib.size()));
    }
    IconImage icon;
    decodeDibPixels(h, dib, dib.data() + h.tableEnd, DibAlpha::FromData, icon.image);

    if (h.bitsPerPixel == 32) {
        // A 32-bit image whose alpha is all zero was made for the mask; any other alpha is used as is.
        for (std::uint32_t p : icon.image.pixels) {
            if ((p >> 24) != 0) {
                // Returning here means that an image with its own alpha needs no mask bytes, so a
                // file that leaves the mask out still loads.
                icon.alphaBlended = true;
                return icon;
            }
        }
    }

    // The mask has one bit per pixel, with rows padded to four bytes: a width of 32 gives 4 bytes,
    // 33 gives 8.
    const std::int64_t maskStride = (static_cast<std::int64_t>(h.width) + 31) / 32 * 4;
    const std::int64_t maskBytes = maskStride * h.height;
    if (colourEnd + maskBytes > static_cast<std::int64_t>(dib.size())) {
        return makeError("icon image AND mask needs " + std::to_string(maskBytes) + " bytes at offset " +
                         std::to_string(colourEnd) + ", the image holds " + std::to_string(dib.size()));
    }
    const std::uint8_t* mask = dib.data() + colourEnd;
    for (std::int32_t r = 0; r < h.height; ++r) {
        const std::uint8_t* m = mask + r * maskStride;
        std::uint32_t* o = icon.image.row(h.height - 1 - r);  // mask rows are stored bottom-up
        for (std::int32_t x = 0; x < h.width; ++x) {
            // The leftmost pixel is the highest bit of its byte: x = 10 reads bit 5 of byte 1.
            bool keepScreen = (m[x >> 3] >> (7 - (x & 7))) & 1;
            // The mask replaces whatever alpha the decoder left, while the colour stays because
            // drawIcon needs it for the XOR.
            o[x] = (o[x] & 0x00FFFFFFu) | (keepScreen ? 0u : 0xFF000000u);
        }
    }
    return icon;
}

IconImage scaleNearest(const IconImage& src, std::int32_t width, std::int32_t height) {
    IconImage out;
    out.alphaBlended = src.alphaBlended;
    out.image = Bitmap(width, height, 0);
    for (std::int32_t y = 0; y < height; ++y) {
        // Rounding down keeps the source row below the source height, so no clamp is needed. From
        // 48 rows to 32, rows 0, 1, 2, 3 take source rows 0, 1, 3, 4. Pixels are copied whole, so
        // the colour under alpha 0 is never mixed with its neighbours.
        std::int32_t sy = static_cast<std::int32_t>(static_cast<std::int64_t>(y) * src.image.height / height);
        for (std::int32_t x = 0; x < width; ++x) {
            std::int32_t sx = static_cast<std::int32_t>(static_cast<std::int64_t>(x) * src.image.width / width);
            out.image.row(y)[x] = src.image.at(sx, sy);
        }
    }
    return out;
}

// Adding 127 rounds to the nearest value: s = 1, d = 0, a = 128 gives 255 / 255 = 1, where plain
// division would give 0.
inline std::uint32_t blendChannel(std::uint32_t s, std::uint32_t d, std::uint32_t a) {
    return (s * a + d * (255 - a) + 127) / 255;
}

}  // namespace

Result<IconDirectory> readIconDirectory(ByteSpan file) {
    const std::int64_t size = static_cast<std::int64_t>(file.size());
    if (size < kDirectoryHeaderSize) return makeError("icon file is too short for its directory header");
    IconDirectory dir;
    std::uint16_t reserved = loadU16(file.data());
    dir.type = loadU16(file.data() + 2);
    std::uint16_t count = loadU16(file.data() + 4);
    if (reserved != 0 || (dir.type != 1 && dir.type != 2)) {
        return makeError("not an icon or cursor file (directory reserved " + std::to_string(reserved) + ", type " +
                         std::to_string(dir.type) + ")");
    }
    if (count == 0) return makeError("icon file holds no images");
    // This one check covers the whole directory, so the loop below reads its entries without
    // further tests. The image ranges they name are checked later, in entryBytes.
    if (kDirectoryHeaderSize + kEntrySize * count > size) {
        return makeError("icon directory of " + std::to_string(count) + " entries runs past the end of the " +
                         std::to_string(size) + "-byte file");
    }
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint8_t* e = file.data() + kDirectoryHeaderSize + kEntrySize * i;
        IconEntry entry;
        entry.width = e[0] == 0 ? 256 : e[0];
        entry.height = e[1] == 0 ? 256 : e[1];
        entry.colorCount = e[2];
        entry.planesOrHotspotX = loadU16(e + 4);
        entry.bitCountOrHotspotY = loadU16(e + 6);
        entry.size = loadU32(e + 8);
        entry.offset = loadU32(e + 12);
        dir.entries.push_back(entry);
    }
    return dir;
}

Result<std::int32_t> iconEntryDepth(ByteSpan file, const IconEntry& entry) {
    ByteSpan bytes = SR_TRY(entryBytes(file, entry));
    if (isPng(bytes)) return 32;
    // Sixteen bytes cover both places the depth can be: bytes 10 and 11 after a 12-byte header,
    // bytes 14 and 15 after the longer ones.
    if (bytes.size() < 16) return makeError("icon image header is truncated");
    std::uint32_t headerSize = loadU32(bytes.data());
    return static_cast<std::int32_t>(loadU16(bytes.data() + (headerSize == 12 ? 10 : 14)));
}

Result<IconImage> loadIconImage(ByteSpan file, const IconEntry& entry) {
    ByteSpan bytes = SR_TRY(entryBytes(file, entry));
    if (isPng(bytes)) {
        IconImage icon;
        icon.image = SR_TRY(decodePng(bytes, kMaxIconPngSide));
        // A PNG carries its own alpha, so drawIcon must not treat its transparent pixels as XOR
        // colours.
        icon.alphaBlended = true;
        return icon;
    }
    return decodeDibIcon(bytes);
}

// Works in two passes, since the best size must be known before depths are compared. Only entries
// of that size have their image headers read.
Result<IconImage> loadIconForDrawing(ByteSpan file) {
    IconDirectory dir = SR_TRY(readIconDirectory(file));
    const std::int32_t want = kStandardIconSize;
    std::int64_t bestSizeDiff = -1;
    for (const IconEntry& e : dir.entries) {
        std::int64_t diff = std::abs(e.width - want) + std::abs(e.height - want);
        if (bestSizeDiff < 0 || diff < bestSizeDiff) bestSizeDiff = diff;
    }
    const IconEntry* best = nullptr;
    std::int32_t bestDepthDiff = 0;
    for (const IconEntry& e : dir.entries) {
        if (std::abs(e.width - want) + std::abs(e.height - want) != bestSizeDiff) continue;
        auto depth = iconEntryDepth(file, e);
        if (!depth) continue;  // an unreadable entry is passed over while another fits as well
        std::int32_t depthDiff = std::abs(*depth - 32);
        // The strict comparison keeps the first entry on a tie. A 24-bit image (difference 8) wins
        // over an 8-bit one (difference 24).
        if (best == nullptr || depthDiff < bestDepthDiff) {
            best = &e;
            bestDepthDiff = depthDiff;
        }
    }
    // readIconDirectory refuses an empty directory, so front() exists.
    if (best == nullptr) best = &dir.entries.front();  // reports that entry's own error below
    IconImage icon = SR_TRY(loadIconImage(file, *best));
    // The test uses the decoded size, which can differ from the one the directory states.
    if (icon.image.width != want || icon.image.height != want) icon = scaleNearest(icon, want, want);
    return icon;
}

void drawIcon(Bitmap& dest, std::int32_t x, std::int32_t y, const IconImage& icon) {
    const Bitmap& src = icon.image;
    if (src.empty() || dest.empty()) return;
    // Clipping is done in 64 bits so that x plus the width cannot overflow. With x = -8 and a
    // 32-pixel icon, columns 0 to 23 are drawn from source columns 8 to 31. An icon wholly outside
    // leaves an empty range and the loops do not run.
    std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
    std::int64_t x1 = std::min<std::int64_t>(static_cast<std::int64_t>(x) + src.width, dest.width);
    std::int64_t y1 = std::min<std::int64_t>(static_cast<std::int64_t>(y) + src.height, dest.height);
    for (std::int64_t row = y0; row < y1; ++row) {
        const std::uint32_t* s = src.row(static_cast<std::int32_t>(row - y));
        std::uint32_t* d = dest.row(static_cast<std::int32_t>(row));
        for (std::int64_t col = x0; col < x1; ++col) {
            std::uint32_t sp = s[col - x];
            std::uint32_t& dp = d[col];
            std::uint32_t a = sp >> 24;
            if (a == 0xFF) {
                dp = sp;
            } else if (!icon.alphaBlended) {
                // Pixels from the mask path have alpha 0 or 255, so this one has alpha 0. Masking
                // off the top byte leaves the destination's alpha unchanged.
                dp ^= sp & 0x00FFFFFFu;
            } else if (a != 0) {
                // Only the colour channels are blended; the destination keeps its alpha. A source
                // alpha of 0 skips this branch and leaves the pixel as it was.
                std::uint32_t r = blendChannel((sp >> 16) & 0xFF, (dp >> 16) & 0xFF, a);
                std::uint32_t g = blendChannel((sp >> 8) & 0xFF, (dp >> 8) & 0xFF, a);
                std::uint32_t b = blendChannel(sp & 0xFF, dp & 0xFF, a);
                dp = (dp & 0xFF000000u) | (r << 16) | (g << 8) | b;
            }
        }
    }
}

}  // namespace sr
