/*
 * Turns 32-bit pictures into the bytes of frame blocks and of icon and cursor files. A frame
 * picture goes either straight to JPEG, or into a 16-bit BMP file whose bytes are then run-length
 * coded by words and, depending on the codec, also deflated by zlib. Scrambling is a separate last
 * step, applied in place to a finished block. Icon files take their own path: the images are
 * encoded first, because the directory in front of them states their sizes and offsets. Nothing is
 * kept between calls; bad arguments and failures reported by the image and compression libraries
 * come out as exceptions.
 */
#include "authoring/block_encoder.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

// clang-format off
#include <jpeglib.h>
// clang-format on

namespace sr::authoring {

namespace {

// Appends the low 16 bits, low byte first, whatever the machine's byte order; higher bits are
// dropped without an error, so callers keep values in range.
void putU16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void putU32(Bytes& out, std::uint32_t v) {
    putU16(out, v & 0xFFFF);
    putU16(out, v >> 16);
}

// Bytes in one row, rounded up to whole 32-bit units as DIB rows require. Three pixels of 16 bits
// are 48 bits: (48 + 31) / 32 = 2 units, so 8 bytes, two of them padding. The 64-bit product keeps
// wide pictures from overflowing.
std::int64_t strideOf(std::int32_t width, int bitsPerPixel) {
    return (static_cast<std::int64_t>(width) * bitsPerPixel + 31) / 32 * 4;
}

// Drops the low bits of each channel without rounding and ignores alpha: 0xFF8040 becomes 0xF800 |
// 0x0400 | 0x0008 = 0xFC08.
std::uint16_t to565(std::uint32_t p) {
    return static_cast<std::uint16_t>((((p >> 16) & 0xF8) << 8) | (((p >> 8) & 0xFC) << 3) | ((p & 0xFF) >> 3));
}

// BITMAPINFOHEADER of `width` x `height` (the height as stored).
void putInfoHeader(Bytes& out, std::int32_t width, std::int32_t height, int bitsPerPixel, std::uint32_t compression,
                   std::uint32_t imageSize, std::uint32_t colorsUsed) {
    putU32(out, 40);
    putU32(out, static_cast<std::uint32_t>(width));
    putU32(out, static_cast<std::uint32_t>(height));
    putU16(out, 1);
    putU16(out, static_cast<std::uint32_t>(bitsPerPixel));
    putU32(out, compression);
    putU32(out, imageSize);
    putU32(out, 0);
    putU32(out, 0);
    putU32(out, colorsUsed);
    putU32(out, 0);
}

// One token of the word code: a repeat of `value`, or a single literal word, whose count is 1 so
// that it can also be written as a run.
struct Run {
    bool run;
    std::uint16_t count;
    std::uint16_t value;
};

constexpr std::size_t kMinRun = 5;  // a run costs four words

struct JpegErrors {
    // Must stay the first member: onJpegError gets only a pointer to this part and casts it back
    // to the whole struct.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which would end the process. The text is formatted first,
// while the compressor it describes still exists; the jump then lands in runJpegEncoder, and no
// destructors run on the way.
[[noreturn]] void onJpegError(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// The libjpeg part, with only trivially destructible objects in its frame.
bool runJpegEncoder(const Bitmap& picture, int quality, unsigned char** buffer, unsigned long* size,
                    JpegErrors* errors) {
    jpeg_compress_struct cinfo;
    // Zeroed so that jpeg_destroy_compress finds a null memory manager, and does nothing, if the
    // error comes before jpeg_create_compress has set one up.
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&errors->pub);
    errors->pub.error_exit = onJpegError;
    // Set before the first libjpeg call that can fail, since the handler jumps here; an error then
    // returns false with the message left in `errors`.
    if (setjmp(errors->jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = static_cast<JDIMENSION>(picture.width);
    cinfo.image_height = static_cast<JDIMENSION>(picture.height);
    cinfo.input_components = 4;
    // Pixels are 32-bit values with red in bits 16 to 23 and blue lowest, so their order in memory
    // depends on the machine. The X formats make libjpeg skip the alpha byte.
    cinfo.in_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    // Needs the input colour space set above, and resets the other parameters, so the quality must
    // be set after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        auto* row = reinterpret_cast<JSAMPROW>(const_cast<std::uint32_t*>(picture.row(
            static_cast<std::int32_t>(cinfo.next_scanline))));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// Keeps the alpha channel, unlike the JPEG path. libpng is called twice: with no buffer it only
// reports the size needed, then it writes into a buffer of that size. A row stride of 0 means the
// rows are packed without gaps.
Bytes encodePng(const Bitmap& picture) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = std::endian::native == std::endian::little ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, picture.pixels.data(), 0, nullptr)) {
        throw std::runtime_error(std::string("PNG encoding failed: ") + image.message);
    }
    Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, picture.pixels.data(), 0, nullptr)) {
        throw std::runtime_error(std::string("PNG encoding failed: ") + image.message);
    }
    out.resize(size);
    return out;
}

// Alpha 127 gives 1 (transparent) and 128 gives 0 (opaque).
std::vector<std::uint8_t> defaultMask(const Bitmap& picture) {
    std::vector<std::uint8_t> mask(picture.pixels.size());
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = (picture.pixels[i] >> 24) < 128 ? 1 : 0;
    return mask;
}

// The DIB of one icon image: info header (height doubled), colour table, colour rows and AND mask,
// all rows bottom-up.
Bytes encodeIconDib(const IconImageSpec& image) {
    const Bitmap& pic = image.picture;
    const int bpp = image.bitsPerPixel;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) {
        throw std::invalid_argument("icon images have 1, 4, 8, 24 or 32 bits per pixel");
    }
    const std::vector<std::uint8_t> mask = image.andMask ? *image.andMask : defaultMask(pic);
    // The loops below index mask and picture with the same numbers, so a mask of another size
    // would be read out of bounds.
    if (mask.size() != pic.pixels.size()) throw std::invalid_argument("AND mask size differs from the picture");

    // Colour of each pixel as stored: transparent pixels of mask-based images are black, so that
    // XORing them leaves the screen alone.
    auto stored = [&](std::size_t i) -> std::uint32_t {
        std::uint32_t p = pic.pixels[i];
        if (bpp == 32) return image.storeAlpha ? p : (p & 0x00FFFFFFu);
        bool masked = mask[i] != 0;
        // Only a mask derived from alpha blackens the pixels. With a mask from the caller the
        // colours stay, so a masked pixel that is not black changes the screen when it is XORed.
        return masked && !image.andMask ? 0u : (p & 0x00FFFFFFu);
    };

    std::vector<std::uint32_t> palette;
    std::map<std::uint32_t, std::uint8_t> index;
    // Colours get their indexes in order of first appearance, top row first. The limit is tested
    // before a new colour is added: at 4 bits the 17th distinct colour throws, and at 8 bits the
    // highest index is 255, which still fits the byte.
    if (bpp <= 8) {
        for (std::size_t i = 0; i < pic.pixels.size(); ++i) {
            std::uint32_t c = stored(i);
            if (index.count(c) == 0) {
                if (palette.size() == (1u << bpp)) throw std::invalid_argument("too many colours for the bit depth");
                index[c] = static_cast<std::uint8_t>(palette.size());
                palette.push_back(c);
            }
        }
        // Padded with black to the full table, because a colours-used field of 0 in the header
        // means 2^bpp entries.
        palette.resize(1u << bpp, 0);
    }

    const std::int64_t stride = strideOf(pic.width, bpp);
    const std::int64_t maskStride = strideOf(pic.width, 1);
    Bytes out;
    // The image size covers both parts: a 32 x 32 image of 32 bits has rows of 128 and 4 bytes, so
    // (128 + 4) * 32 = 4224.
    putInfoHeader(out, pic.width, pic.height * 2, bpp, 0,
                  static_cast<std::uint32_t>((stride + maskStride) * pic.height), 0);
    for (std::uint32_t c : palette) putU32(out, c & 0x00FFFFFFu);
    for (std::int32_t y = pic.height - 1; y >= 0; --y) {
        Bytes row(static_cast<std::size_t>(stride), 0);
        for (std::int32_t x = 0; x < pic.width; ++x) {
            std::size_t i = static_cast<std::size_t>(y) * pic.width + x;
            std::uint32_t c = stored(i);
            switch (bpp) {
                // The leftmost pixel takes the highest bit: x = 9 goes to byte 1, bit 6. With 4
                // bits, even x takes the high half of the byte.
                case 1: row[x >> 3] |= static_cast<std::uint8_t>(index[c] << (7 - (x & 7))); break;
                case 4: row[x >> 1] |= static_cast<std::uint8_t>(index[c] << ((x & 1) ? 0 : 4)); break;
                case 8: row[x] = index[c]; break;
                case 24:
                    row[3 * x] = c & 0xFF;
                    row[3 * x + 1] = (c >> 8) & 0xFF;
                    row[3 * x + 2] = (c >> 16) & 0xFF;
                    break;
                default:
                    for (int b = 0; b < 4; ++b) row[4 * x + b] = static_cast<std::uint8_t>(c >> (8 * b));
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    for (std::int32_t y = pic.height - 1; y >= 0; --y) {
        Bytes row(static_cast<std::size_t>(maskStride), 0);
        for (std::int32_t x = 0; x < pic.width; ++x) {
            // Same bit order as the 1-bit colour rows: x = 10 sets 0x20 in byte 1. Padding bits
            // stay 0.
            if (mask[static_cast<std::size_t>(y) * pic.width + x]) row[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

Bytes encodeIconFile(const std::vector<IconImageSpec>& images, std::uint16_t type, std::uint16_t hotspotX,
                     std::uint16_t hotspotY) {
    if (images.empty() || images.size() > 0xFFFF) throw std::invalid_argument("an icon file holds 1 to 65535 images");
    std::vector<Bytes> data;
    for (const IconImageSpec& image : images) data.push_back(image.png ? encodePng(image.picture) : encodeIconDib(image));
    Bytes out;
    putU16(out, 0);
    putU16(out, type);
    putU16(out, static_cast<std::uint32_t>(images.size()));
    // The data starts after the 6-byte header and one 16-byte entry per image: with two images the
    // first lies at 38, the second right behind it.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const IconImageSpec& image = images[i];
        int bpp = image.png ? 32 : image.bitsPerPixel;
        // The size fields are single bytes, in which 0 stands for 256.
        out.push_back(static_cast<std::uint8_t>(image.picture.width >= 256 ? 0 : image.picture.width));
        out.push_back(static_cast<std::uint8_t>(image.picture.height >= 256 ? 0 : image.picture.height));
        out.push_back(static_cast<std::uint8_t>(bpp < 8 ? (1 << bpp) : 0));
        out.push_back(0);
        // The same two fields hold the hotspot in a cursor file, and the colour planes and bit
        // depth in an icon file. Each image of a cursor gets the same hotspot.
        putU16(out, type == 2 ? hotspotX : 1);
        putU16(out, type == 2 ? hotspotY : static_cast<std::uint32_t>(bpp));
        putU32(out, static_cast<std::uint32_t>(data[i].size()));
        putU32(out, offset);
        offset += static_cast<std::uint32_t>(data[i].size());
    }
    for (const Bytes& d : data) out.insert(out.end(), d.begin(), d.end());
    return out;
}

}  // namespace

Bytes encodeBmp565(const Bitmap& picture) {
    if (picture.empty()) throw std::invalid_argument("a BMP needs at least one pixel");
    const std::int64_t stride = strideOf(picture.width, 16);
    const std::int64_t imageSize = stride * picture.height;
    Bytes out;
    // 66 is the 14-byte file header, the 40-byte info header and the three 4-byte masks.
    out.reserve(static_cast<std::size_t>(66 + imageSize));
    out.push_back('B');
    out.push_back('M');
    putU32(out, static_cast<std::uint32_t>(66 + imageSize));
    putU32(out, 0);
    putU32(out, 66);
    putInfoHeader(out, picture.width, picture.height, 16, 3, static_cast<std::uint32_t>(imageSize), 0);
    putU32(out, 0xF800);
    putU32(out, 0x07E0);
    putU32(out, 0x001F);
    for (std::int32_t y = picture.height - 1; y >= 0; --y) {
        const std::uint32_t* row = picture.row(y);
        for (std::int32_t x = 0; x < picture.width; ++x) putU16(out, to565(row[x]));
        // A row of 3 pixels has 6 bytes of colour and a stride of 8, so two zero bytes follow.
        for (std::int64_t pad = 2 * static_cast<std::int64_t>(picture.width); pad < stride; ++pad) out.push_back(0);
    }
    return out;
}

Bytes encodeWordRle(std::span<const std::uint16_t> words) {
    Bytes out;
    if (words.empty()) return out;
    std::vector<Run> tokens;
    // Starts at the second word, since the first is written apart from the tokens. The count field
    // has 16 bits, so 70000 equal words become runs of 65535 and 4465.
    for (std::size_t i = 1; i < words.size();) {
        std::size_t n = 1;
        while (i + n < words.size() && words[i + n] == words[i] && n < 65535) ++n;
        if (n >= kMinRun) {
            tokens.push_back({true, static_cast<std::uint16_t>(n), words[i]});
            i += n;
        } else {
            tokens.push_back({false, 1, words[i]});
            // Moves on by one word only; the rest of a short repeat is measured again, comes out
            // shorter still, and so stays literal too.
            ++i;
        }
    }
    out.reserve(words.size() * 2);
    putU16(out, words[0]);  // always copied, never read as the start of a run
    auto literalZero = [&](std::size_t t) { return t < tokens.size() && !tokens[t].run && tokens[t].value == 0; };
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        const Run& r = tokens[t];
        // A reader takes 0, 0 and a nonzero word for the start of a run. For the words 7, 0, 0, 5
        // the first zero is therefore written as 0, 0, 1, 0, giving 7, 0, 0, 1, 0, 0, 5. The
        // second zero can stay literal, as only one zero now stands before the 5. Zeros before a
        // real run need no escape: the word after the first two is then 0 as well.
        bool escape = literalZero(t) && literalZero(t + 1) && t + 2 < tokens.size() && !tokens[t + 2].run &&
                      tokens[t + 2].value != 0;
        if (r.run || escape) {
            putU16(out, 0);
            putU16(out, 0);
            putU16(out, r.count);
            putU16(out, r.value);
        } else {
            putU16(out, r.value);
        }
    }
    return out;
}

Bytes encodeWordRle(ByteSpan bytes) {
    if (bytes.size() % 2 != 0) throw std::invalid_argument("the word run-length code takes whole words");
    std::vector<std::uint16_t> words(bytes.size() / 2);
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = loadU16(bytes.data() + 2 * i);
    return encodeWordRle(words);
}

Bytes encodeJpeg(const Bitmap& picture, int quality) {
    if (picture.empty()) throw std::invalid_argument("a JPEG needs at least one pixel");
    JpegErrors errors;
    // Starts as null so that libjpeg allocates the output itself, with malloc; hence the copy into
    // `out` and the plain free.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    bool ok = runJpegEncoder(picture, quality, &buffer, &size, &errors);
    Bytes out;
    if (ok) out.assign(buffer, buffer + size);
    std::free(buffer);
    if (!ok) throw std::runtime_error(std::string("JPEG encoding failed: ") + errors.message);
    return out;
}

Bytes zlibCompress(ByteSpan data, int level) {
    // compressBound gives the worst case, so the output buffer is large enough; compress2 then
    // replaces `size` with the real length, to which the vector is cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level) != Z_OK) {
        throw std::runtime_error("zlib compression failed");
    }
    out.resize(size);
    return out;
}

Bytes encodeBmpBlock(BlockCodec codec, ByteSpan bmpFile, int zlibLevel) {
    if (codec == BlockCodec::Jpeg) throw std::invalid_argument("a JPEG block does not carry a BMP file");
    Bytes code = encodeWordRle(bmpFile);
    if (codec == BlockCodec::WordRle) return code;
    Bytes out;
    // The prefix is the length of the run-length code, that is, of the data after inflating; it is
    // neither the compressed size nor that of the BMP file.
    putU32(out, static_cast<std::uint32_t>(code.size()));
    Bytes stream = zlibCompress(code, zlibLevel);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

Bytes encodeBlock(BlockCodec codec, const Bitmap& picture, const BlockOptions& options) {
    if (codec == BlockCodec::Jpeg) return encodeJpeg(picture, options.jpegQuality);
    // A BMP from encodeBmp565 has an even length (66 plus rows of whole 4-byte units), so the word
    // code accepts it.
    return encodeBmpBlock(codec, encodeBmp565(picture), options.zlibLevel);
}

void scrambleblock(std::span<std::uint8_t> block, AccessMode mode, const ScrambleKey& key) {
    // Blocks at or under the limit pass unchanged. The limit also keeps the middle clear of bytes
    // 4 to 23, which must stay as they are for a second pass to undo the first.
    if (static_cast<std::int32_t>(mode) <= 0 || block.size() <= static_cast<std::size_t>(kPlainBlockLimit)) return;
    const std::size_t m = block.size() / 2;
    for (std::size_t i = 0; i < 20; ++i) {
        // With 10242 bytes m is 5121: byte 5121 is combined with byte 4 and key byte 20, and the
        // last, 5140, with byte 23 and key byte 1. Key byte 0 is not used.
        block[m + i] = static_cast<std::uint8_t>(block[m + i] ^ block[4 + i] ^ key.bytes[20 - i]);
    }
}

Bytes encodeIco(const std::vector<IconImageSpec>& images) { return encodeIconFile(images, 1, 0, 0); }

Bytes encodeCursor(const std::vector<IconImageSpec>& images, std::uint16_t hotspotX, std::uint16_t hotspotY) {
    return encodeIconFile(images, 2, hotspotX, hotspotY);
}

// Leaves the mask unset, so it is derived from alpha, while the alpha bytes are stored too. The
// result is an icon file of type 1, which holds no hotspot.
Bytes encodeCursorIcon(const Bitmap& picture) {
    IconImageSpec image;
    image.picture = picture;
    image.bitsPerPixel = 32;
    return encodeIco({image});
}

}  // namespace sr::authoring
