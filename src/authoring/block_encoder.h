#pragma once
// The writing side of frame blocks and cursor icons, as the recording tool makes them: 16-bit 565
// BMP files, the word run-length code, blocks of every codec, the scrambling of protected
// recordings, and icon files.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "container/bitmap.h"
#include "container/block_codec.h"
#include "container/byte_source.h"

namespace sr::authoring {

// A BMP file of 16 bits per pixel, BI_BITFIELDS with the masks F800, 07E0, 001F, the pixel bits at
// offset 66, rows bottom-up and padded to 4 bytes. Each pixel keeps the top 5, 6 and 5 bits.
Bytes encodeBmp565(const Bitmap& picture);

// The word run-length code of `words`: w[0] literal, then repeats of 5 or more words as runs
// (0, 0, count, value; at most 65535 a run), everything else literal. The words 0, 0, c (c != 0)
// are never left literal: a literal 0 that would be followed by 0, c is written as a run of 1.
Bytes encodeWordRle(std::span<const std::uint16_t> words);
// The same over the little-endian words of `bytes` (of even length).
Bytes encodeWordRle(ByteSpan bytes);

// A baseline JPEG file (libjpeg, 4:2:0) of `picture`.
Bytes encodeJpeg(const Bitmap& picture, int quality = 90);

// A zlib stream (compress2).
Bytes zlibCompress(ByteSpan data, int level = 6);

struct BlockOptions {
    int jpegQuality = 90;
    int zlibLevel = 6;
};

// One block of `picture` in codec 0 to 3. Codecs 1 to 3 carry encodeBmp565(picture).
Bytes encodeBlock(BlockCodec codec, const Bitmap& picture, const BlockOptions& options = {});
// A block of codec 1 to 3 carrying the given BMP file (or any bytes) as it is.
Bytes encodeBmpBlock(BlockCodec codec, ByteSpan bmpFile, int zlibLevel = 6);

// Scrambles a block for a protected recording (the transform is its own inverse): for an access
// mode above 0 and more than 10240 bytes, bytes m .. m + 19 (m = size / 2) are XORed with bytes
// 4 .. 23 and with key bytes 20 down to 1.
void scrambleblock(std::span<std::uint8_t> block, AccessMode mode, const ScrambleKey& key);

// One image of an icon file.
struct IconImageSpec {
    Bitmap picture;          // straight alpha; alpha 0 marks transparent pixels
    int bitsPerPixel = 32;   // 1, 4, 8, 24 or 32 as a DIB; ignored when `png`
    bool png = false;        // stored as a PNG file
    bool storeAlpha = true;  // 32 bits: keep the alpha bytes (false: all zero, the mask decides)
    // The AND mask, one byte per pixel (top row first, 1 = transparent); default: alpha < 128.
    std::optional<std::vector<std::uint8_t>> andMask;
};

// An icon file (type 1) or, with a hotspot, a cursor file (type 2). Colour tables of 1-, 4- and
// 8-bit images are made from the pixels' colours; too many colours are an error (throws).
Bytes encodeIco(const std::vector<IconImageSpec>& images);
Bytes encodeCursor(const std::vector<IconImageSpec>& images, std::uint16_t hotspotX, std::uint16_t hotspotY);

// The recorded cursor shape: one 32 x 32 image (or the picture's size) of 32 bits with alpha and
// an AND mask.
Bytes encodeCursorIcon(const Bitmap& picture);

}  // namespace sr::authoring
