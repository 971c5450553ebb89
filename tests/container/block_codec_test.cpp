/*
 * Checks how stored picture blocks are decoded, mostly by encoding a generated picture, decoding
 * it and comparing the result with what 565 colour or JPEG can preserve. Zlib blocks wrap word-RLE
 * code, which in turn wraps a BMP, so the tests damage or resize one layer at a time and expect
 * the error kind of the step that notices it. The rectangle passed to the decoder bounds the
 * expansion but does not set the picture's size. Large protected blocks are descrambled before
 * decoding, and a reused decoder has to give the same pictures as a fresh call.
 */
#include "container/block_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "authoring/block_encoder.h"
#include "container/bmp_loader.h"
#include "container/word_rle.h"

namespace sr {
namespace {

using authoring::encodeBlock;

// A screen-like picture: flat areas, a gradient bar and a noisy patch.
Bitmap screenPicture(std::int32_t width, std::int32_t height, unsigned seed) {
    // Seeded, so the same size and seed give the same picture; the decoder test relies on this
    // when it builds its last picture a second time.
    std::mt19937 rng(seed);
    Bitmap b(width, height, argb(0x3A, 0x6E, 0xA5));
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            // The top quarter. Pictures under 4 rows high have no gradient, since height / 4 is 0.
            if (y < height / 4) b.row(y)[x] = argb(static_cast<std::uint8_t>(x * 255 / width), 0x40, 0x80);
            // The noise in the lower right keeps blocks from compressing well, which the tests of
            // protected blocks need to get past their size limit. Alpha is forced to FF.
            if (x > width / 2 && y > height / 2) b.row(y)[x] = 0xFF000000u | (rng() & 0xFFFFFF);
        }
    }
    return b;
}

// What a 565 block gives back for `picture`: the top 5, 6, 5 bits, widened again.
Bitmap as565(const Bitmap& picture) {
    Bitmap out = picture;
    for (std::uint32_t& p : out.pixels) {
        // For the background 3A 6E A5: red gives 0x3800, green 0x0360 and blue 0x14, together
        // 0x3B74.
        std::uint16_t v = static_cast<std::uint16_t>((((p >> 16) & 0xF8) << 8) | (((p >> 8) & 0xFC) << 3) | ((p & 0xFF) >> 3));
        // How the dropped low bits are filled is left to expand565 and not stated a second time
        // here.
        p = expand565(v);
    }
    return out;
}

// The block is taken by value, so the caller's bytes stay as they were whatever decodeblock does
// to its buffer. The test of protected blocks decodes the same stored bytes twice and depends on
// that.
Result<Bitmap> decode(BlockCodec codec, Bytes block, std::int32_t width, std::int32_t height,
                      const BlockAccess& access = BlockAccess::open()) {
    return decodeblock(static_cast<std::int32_t>(codec), block, width, height, access);
}

// Largest difference in any colour channel, alpha left out. It runs over the pixels of a, so b
// must have at least as many.
int worstDistance(const Bitmap& a, const Bitmap& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            int d = std::abs(static_cast<int>((a.pixels[i] >> shift) & 0xFF) - static_cast<int>((b.pixels[i] >> shift) & 0xFF));
            worst = std::max(worst, d);
        }
    }
    return worst;
}

// The sizes include a single pixel and odd widths, whose BMP rows need padding: 7 pixels are 14
// bytes in a 16-byte row. The 565 codecs must match exactly, JPEG within a tolerance.
TEST(BlockCodec, EveryCodecRoundTripsThroughTheEncoder) {
    const std::pair<std::int32_t, std::int32_t> sizes[] = {{1, 1}, {7, 5}, {64, 48}, {333, 17}};
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const Bitmap picture = screenPicture(w, h, 7);
        for (BlockCodec codec : {BlockCodec::WordRle, BlockCodec::Zlib, BlockCodec::ZlibAlt}) {
            auto bitmap = decode(codec, encodeBlock(codec, picture), w, h);
            ASSERT_TRUE(bitmap.ok()) << static_cast<int>(codec) << ": " << bitmap.error().message;
            EXPECT_EQ(*bitmap, as565(picture)) << "codec " << static_cast<int>(codec);
        }
        // JPEG gets a picture of its own with gentle gradients, as the noise and hard edges of the
        // other one would lose far more than the tolerance. Red runs from 100 to at most 139.
        Bitmap smooth(w, h);
        for (std::int32_t y = 0; y < h; ++y) {
            for (std::int32_t x = 0; x < w; ++x) {
                smooth.row(y)[x] = argb(static_cast<std::uint8_t>(100 + x * 40 / w), static_cast<std::uint8_t>(80 + y * 40 / h), 90);
            }
        }
        auto jpeg = decode(BlockCodec::Jpeg, encodeBlock(BlockCodec::Jpeg, smooth, {95, 6}), w, h);
        ASSERT_TRUE(jpeg.ok()) << jpeg.error().message;
        // Checked before the comparison below, which walks both pixel arrays by one index.
        ASSERT_EQ(jpeg->width, w);
        EXPECT_LE(worstDistance(*jpeg, smooth), 6);
    }
}

// One block, encoded once, is read under both codes. The round trip above encodes for each code
// separately and so would not show a difference between them.
TEST(BlockCodec, CodesTwoAndThreeDecodeTheSameData) {
    const Bitmap picture = screenPicture(40, 30, 3);
    Bytes block = encodeBlock(BlockCodec::Zlib, picture);
    auto two = decode(BlockCodec::Zlib, block, 40, 30);
    auto three = decode(BlockCodec::ZlibAlt, block, 40, 30);
    ASSERT_TRUE(two.ok() && three.ok());
    EXPECT_EQ(*two, *three);
    EXPECT_EQ(*two, as565(picture));
}

TEST(BlockCodec, PictureKeepsTheDecodedFileSize) {
    // The rectangle only sizes the working capacity.
    auto bitmap = decode(BlockCodec::WordRle, encodeBlock(BlockCodec::WordRle, screenPicture(4, 3, 1)), 10, 10);
    ASSERT_TRUE(bitmap.ok());
    // The size comes from the BMP in the block, so a caller must take it from the bitmap and not
    // from the rectangle it asked with.
    EXPECT_EQ(bitmap->width, 4);
    EXPECT_EQ(bitmap->height, 3);
}

TEST(BlockCodec, WorkingCapacityBoundsTheExpansion) {
    const std::int32_t w = 30, h = 20;
    // The capacity is counted in 16-bit words, hence the factor 2.
    const std::size_t capacityBytes = static_cast<std::size_t>(*blockCapacityWords(w, h)) * 2;
    // The rectangle's own 565 picture, with trailing bytes (ignored by the loader) up to exactly the
    // capacity, and one word more.
    Bytes bmp = authoring::encodeBmp565(screenPicture(w, h, 5));
    // Makes sure that the resize below adds bytes and does not cut the picture.
    ASSERT_LT(bmp.size(), capacityBytes);
    Bytes full = bmp;
    full.resize(capacityBytes, 0x11);
    Bytes over = full;
    // Two bytes, the smallest step past a capacity counted in words.
    over.insert(over.end(), {0x22, 0x22});
    for (BlockCodec codec : {BlockCodec::WordRle, BlockCodec::Zlib}) {
        auto fits = decode(codec, authoring::encodeBmpBlock(codec, full), w, h);
        ASSERT_TRUE(fits.ok()) << fits.error().message;
        auto fails = decode(codec, authoring::encodeBmpBlock(codec, over), w, h);
        ASSERT_FALSE(fails.ok());
        EXPECT_EQ(fails.error().kind, ErrorKind::Capacity) << fails.error().message;
    }
    // A 24-bit picture of a 100 x 100 rectangle is deeper than its capacity allows; a 565 picture
    // 100 rows taller than its rectangle too.
    Bytes deep{'B', 'M'};
    // 54 header bytes and 100 rows of 300 bytes, 30054 in all, against 66 + 200 * 100 = 20066 for
    // the same rectangle in 565. Past the letters BM the bytes are zero, so a Capacity error shows
    // that the expansion stopped before the headers were judged.
    deep.resize(54 + 300 * 100, 0);
    auto deepResult = decode(BlockCodec::WordRle, authoring::encodeWordRle(ByteSpan(deep)), 100, 100);
    ASSERT_FALSE(deepResult.ok());
    EXPECT_EQ(deepResult.error().kind, ErrorKind::Capacity);
    // The 100 extra rows of 30 pixels add 6000 bytes.
    auto larger = decode(BlockCodec::Zlib, encodeBlock(BlockCodec::Zlib, screenPicture(w, h + 100, 2)), w, h);
    ASSERT_FALSE(larger.ok());
    EXPECT_EQ(larger.error().kind, ErrorKind::Capacity);
}

// The recording tool's BMP is expanded and converted piece by piece; any other file, or any
// defect, goes through the whole expansion and the general loader. Both must agree.
TEST(BlockCodec, RecorderBmpsDecodeAsTheGeneralLoaderDoes) {
    const Bytes bmp = authoring::encodeBmp565(screenPicture(7, 5, 4));  // 16-byte rows, 2 of them padding
    // Overwrites one little-endian header word: 10 is the offset of the pixel bits, 18 the width,
    // 22 the height.
    auto patched = [&](std::size_t at, std::uint32_t v) {
        Bytes b = bmp;
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
        return b;
    };
    // Cuts the file or lengthens it with filler, depending on the size.
    auto resized = [&](std::size_t size) {
        Bytes b = bmp;
        b.resize(size, 0x33);
        return b;
    };
    // The offset word is set to 70 and four bytes are put in at 66, where the pixels began, so the
    // two still agree. The file stays a valid BMP but no longer has the recorder's layout.
    Bytes offset70 = patched(10, 70);
    offset70.insert(offset70.begin() + 66, 4, 0);
    struct Case {
        const char* name;
        Bytes file;
        std::int32_t rectWidth, rectHeight;
    };
    // A height of -5 marks a BMP stored from the top row down. Cutting 2 bytes takes just the
    // padding of the last stored row. The two 1 x 1 cases take their file size from that
    // rectangle's capacity, once exactly full and once a word over.
    const Case cases[] = {
        {"as written", bmp, 7, 5},
        {"top-down", patched(22, static_cast<std::uint32_t>(-5)), 7, 5},
        {"trailing bytes", resized(bmp.size() + 100), 7, 5},
        {"last row cut", resized(bmp.size() - 2), 7, 5},
        {"headers only", resized(66), 7, 5},
        {"header cut", resized(40), 7, 5},
        {"too wide", patched(18, 16385), 7, 5},
        {"no rows", patched(22, 0), 7, 5},
        {"rows beyond the capacity", patched(22, 400), 7, 5},
        {"rows fill the capacity", resized(2 * static_cast<std::size_t>(*blockCapacityWords(1, 1))), 1, 1},
        {"one word past the capacity", resized(2 * static_cast<std::size_t>(*blockCapacityWords(1, 1)) + 2), 1, 1},
        {"pixel bits elsewhere", offset70, 7, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes block = authoring::encodeBmpBlock(BlockCodec::WordRle, c.file);
        auto got = decode(BlockCodec::WordRle, block, c.rectWidth, c.rectHeight);
        // The expected result is made the long way: expand everything into a buffer of the same
        // capacity, then give it to the general loader. If the expansion fails, its error is the
        // expected one.
        std::vector<std::uint16_t> words(static_cast<std::size_t>(*blockCapacityWords(c.rectWidth, c.rectHeight)));
        auto expanded = expandWordRle(block, words);
        Result<Bitmap> want = expanded.ok()
                                  ? loadBmp(ByteSpan(reinterpret_cast<const std::uint8_t*>(words.data()), *expanded * 2))
                                  : Result<Bitmap>(expanded.error());
        ASSERT_EQ(got.ok(), want.ok()) << (got.ok() ? want.error().message : got.error().message);
        if (got.ok()) {
            EXPECT_EQ(*got, *want);
        } else {
            EXPECT_EQ(got.error().kind, want.error().kind);
            // Even the message has to match, so a caller can't tell which of the two ways a block
            // went.
            EXPECT_EQ(got.error().message, want.error().message);
        }
    }
}

// Builds a zlib block by hand: the expanded size E as a little-endian word, then the stream. E is
// passed separately so a test can state a size that doesn't fit the stream; -2 is stored as FE FF
// FF FF.
Bytes zlibBlock(std::int32_t expanded, const Bytes& stream) {
    Bytes block(4);
    for (int i = 0; i < 4; ++i) block[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(expanded) >> (8 * i));
    block.insert(block.end(), stream.begin(), stream.end());
    return block;
}

// The stream is inflated into a buffer one byte larger than E. A stream giving E or E + 1 bytes is
// therefore accepted, while fewer or more fail. The cases change one thing at a time around a
// valid block.
TEST(BlockCodec, ZlibBlocksFollowUncompressIntoEPlusOneBytes) {
    const Bitmap picture = screenPicture(16, 8, 9);
    const Bytes code = authoring::encodeWordRle(ByteSpan(authoring::encodeBmp565(picture)));
    const std::int32_t e = static_cast<std::int32_t>(code.size());
    // The tail is added before compression, so the stream itself is intact and simply inflates to
    // that many bytes more.
    auto withTail = [&](std::size_t extra) {
        Bytes longer = code;
        longer.insert(longer.end(), extra, 0x5A);
        return authoring::zlibCompress(longer);
    };
    Bytes stream = authoring::zlibCompress(code);
    Bytes damaged = stream;
    damaged[damaged.size() / 2] ^= 0x55;
    Bytes badCheck = stream;
    badCheck.back() ^= 0x01;  // Adler-32
    Bytes garbage = stream;
    garbage.insert(garbage.end(), {1, 2, 3, 4, 5});
    Bytes dictionary = stream;
    dictionary[1] = static_cast<std::uint8_t>((dictionary[1] & 0xC0) | 0x20);  // FDICT, then a valid FCHECK
    // Makes the two header bytes, read as one big-endian number, divisible by 31 again. For 78 9C
    // the flag byte is first A0; 0x78A0 = 30880 leaves 4, so 27 is added and the byte becomes BB.
    // The outer % 31 turns 31 into 0 when nothing is missing. Without this the stream would fail
    // on its check bits and not on the dictionary.
    dictionary[1] = static_cast<std::uint8_t>(dictionary[1] | (31 - (dictionary[0] * 256 + dictionary[1]) % 31) % 31);

    struct Case {
        const char* name;
        Bytes block;
        bool ok;
        ErrorKind kind;
    };
    // Some cases are built so that one rule alone can refuse them. "E odd" has a stream of exactly
    // e + 1 bytes, and -2 is even, so just its sign is wrong. Deflate can't expand beyond about
    // 1032 to 1, which puts 103202 bytes out of reach of a 100-byte stream.
    const Case cases[] = {
        {"exactly E bytes", zlibBlock(e, stream), true, {}},
        {"E + 1 bytes: the last one is left out", zlibBlock(e, withTail(1)), true, {}},
        {"bytes after the stream's end are ignored", zlibBlock(e, garbage), true, {}},
        {"E + 2 bytes", zlibBlock(e, withTail(2)), false, ErrorKind::Inflate},
        {"fewer than E bytes", zlibBlock(e + 2, stream), false, ErrorKind::Inflate},
        {"damaged stream", zlibBlock(e, damaged), false, ErrorKind::Inflate},
        {"wrong Adler-32", zlibBlock(e, badCheck), false, ErrorKind::Inflate},
        {"truncated stream", zlibBlock(e, Bytes(stream.begin(), stream.end() - 3)), false, ErrorKind::Inflate},
        {"preset dictionary", zlibBlock(e, dictionary), false, ErrorKind::Inflate},
        {"no stream at all", zlibBlock(0, {}), false, ErrorKind::Inflate},
        {"E more than the stream can hold", zlibBlock(1032 * 100 + 2, Bytes(100, 0)), false, ErrorKind::Inflate},
        {"E odd", zlibBlock(e + 1, withTail(1)), false, ErrorKind::Malformed},
        {"E negative", zlibBlock(-2, stream), false, ErrorKind::Malformed},
        {"no room for E", Bytes{1, 0, 0}, false, ErrorKind::Malformed},
    };
    for (const Case& c : cases) {
        for (BlockCodec codec : {BlockCodec::Zlib, BlockCodec::ZlibAlt}) {
            auto bitmap = decode(codec, c.block, 16, 8);
            ASSERT_EQ(bitmap.ok(), c.ok) << c.name << (bitmap.ok() ? "" : ": " + bitmap.error().message);
            if (c.ok) {
                EXPECT_EQ(*bitmap, as565(picture)) << c.name;
            } else {
                EXPECT_EQ(bitmap.error().kind, c.kind) << c.name << ": " << bitmap.error().message;
            }
        }
    }
    // An expanded size no capacity can take is refused before anything is inflated.
    const std::int64_t capacity = *blockCapacityWords(2, 2);
    // The size asks for 4 * capacity + 4 words. The 5000 zero bytes are no zlib stream, so trying
    // to inflate them would give an Inflate error; the Capacity error shows which check comes
    // first.
    auto huge = decode(BlockCodec::Zlib, zlibBlock(static_cast<std::int32_t>(2 * (4 * capacity + 4)), Bytes(5000, 0)), 2, 2);
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().kind, ErrorKind::Capacity);
}

// Beside the error kind the tests look for a word in the message, so a user learns whether the
// codec, the rectangle or the picture was at fault.
TEST(BlockCodec, RefusesUnknownCodecsBadRectanglesAndBadPictures) {
    Bytes block = encodeBlock(BlockCodec::WordRle, screenPicture(4, 4, 1));
    // -1 and 4 lie just outside the known codes, 0 to 3.
    for (std::int32_t codec : {-1, 4, 100}) {
        auto bitmap = decodeblock(codec, block, 4, 4, BlockAccess::open());
        ASSERT_FALSE(bitmap.ok());
        EXPECT_EQ(bitmap.error().kind, ErrorKind::Unsupported);
        EXPECT_NE(bitmap.error().message.find(std::to_string(codec)), std::string::npos);
    }
    auto noRect = decode(BlockCodec::WordRle, block, 0, 4);
    ASSERT_FALSE(noRect.ok());
    EXPECT_NE(noRect.error().message.find("rectangle"), std::string::npos);
    auto notBmp = decode(BlockCodec::WordRle, Bytes{'X', 'Y', 1, 0, 2, 0, 3, 0}, 4, 4);
    ASSERT_FALSE(notBmp.ok());
    EXPECT_NE(notBmp.error().message.find("BMP"), std::string::npos);
    // A good word-RLE block under the JPEG code: the decoder goes by the code it is given and
    // doesn't try another codec.
    auto notJpeg = decode(BlockCodec::Jpeg, block, 4, 4);
    ASSERT_FALSE(notJpeg.ok());
    EXPECT_NE(notJpeg.error().message.find("JPEG"), std::string::npos);
}

// The number is unsigned in the interface, but its key text is that of the same 32 bits read as
// signed. From 0x80000000 on, the text therefore has a minus sign, and printing the unsigned value
// would give a different key. 0xFFFFFF85 is 2^32 - 123, so its text is "-123".
TEST(Descramble, KeyTextOfAScrambleNumberIsSignedDecimal) {
    EXPECT_EQ(scrambleKeyText(0), "0");
    EXPECT_EQ(scrambleKeyText(123), "123");
    EXPECT_EQ(scrambleKeyText(0x7FFFFFFF), "2147483647");
    EXPECT_EQ(scrambleKeyText(0x80000000), "-2147483648");
    EXPECT_EQ(scrambleKeyText(0xFFFFFFFF), "-1");
    EXPECT_EQ(BlockAccess::scrambled(0xFFFFFF85).key.bytes, ScrambleKey::fromText(std::string("-123")).bytes);
    EXPECT_EQ(BlockAccess::scrambled(5).mode, AccessMode::Scrambled);
}

// A block of `size` zero bytes whose head run H (bytes 4..23) is 1, 2, ... 20.
Bytes headBlock(std::size_t size) {
    Bytes b(size, 0);
    for (int i = 0; i < 20; ++i) b[4 + i] = static_cast<std::uint8_t>(i + 1);
    return b;
}

// Blocks of more than 10240 bytes are changed in the 20 bytes from size / 2 on, rounded down:
// 10243 gives 5121. Smaller blocks and open recordings stay as stored.
TEST(Descramble, TransformsTheMiddleRunOfLargeProtectedBlocks) {
    const ScrambleKey key = ScrambleKey::fromText(std::string("ABCDEFGHIJKLMNOPQRST"));  // K[20] = 0
    struct Case {
        std::size_t size;
        AccessMode mode;
        std::size_t middle;  // 0: left as stored
    };
    const Case cases[] = {
        {10240, AccessMode::Scrambled, 0},  {10241, AccessMode::Scrambled, 5120}, {10241, AccessMode::Password, 5120},
        {10243, AccessMode::Password, 5121}, {20000, AccessMode::Open, 0},       {30001, AccessMode::Scrambled, 15000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, mode " + std::to_string(static_cast<int>(c.mode)));
        Bytes block = headBlock(c.size);
        const Bytes stored = block;
        descrambleblock(block, c.mode, key);
        Bytes want = stored;
        if (c.middle != 0) {
            // M[i] ^= H[i] ^ K[20 - i]: K[20] = 0, K[19] = 'T', ... K[1] = 'B'; 'A' never enters.
            const char* reversedKey = "\0TSRQPONMLKJIHGFEDCB";
            // A plain assignment is enough, as the middle run was zero before. The first byte
            // becomes 1 ^ 0 = 1, the second 2 ^ 'T' = 0x56.
            for (int i = 0; i < 20; ++i) want[c.middle + i] = static_cast<std::uint8_t>((i + 1) ^ reversedKey[i]);
        }
        EXPECT_EQ(block, want);
        // The head run that feeds the XOR is not changed itself, so a second pass uses the same
        // values and cancels the first.
        descrambleblock(block, c.mode, key);
        EXPECT_EQ(block, stored) << "the transform is its own inverse";
    }
}

// The key index runs from 20 down to 1, so K[0] is not used. The blocks have 12000 bytes because
// one of 10240 or fewer would be left alone and would compare equal under any key.
TEST(Descramble, FirstKeyByteNeverCountsAndLongKeysAreCutTo20) {
    Bytes a = headBlock(12000), b = a, c = a, d = a;
    descrambleblock(a, AccessMode::Password, ByteSpan(reinterpret_cast<const std::uint8_t*>("X2345"), 5));
    descrambleblock(b, AccessMode::Password, ByteSpan(reinterpret_cast<const std::uint8_t*>("Y2345"), 5));
    EXPECT_EQ(a, b);
    const std::string longKey = "abcdefghijklmnopqrstuvwxyz";
    descrambleblock(c, AccessMode::Password, ScrambleKey::fromText(longKey));
    descrambleblock(d, AccessMode::Password, ScrambleKey::fromText(longKey.substr(0, 20)));
    EXPECT_EQ(c, d);
    // The key has one place more than the 20 characters taken from the text, and that last place
    // stays 0.
    EXPECT_EQ(ScrambleKey::fromText(longKey).bytes[20], 0);
}

// Scrambles real blocks and reads them back with the matching access, once with a scramble number
// and once with a password. The reference is the decoded unscrambled block, not the picture, so
// the exact comparison also holds for JPEG with its losses.
TEST(Descramble, ProtectedBlocksOfEveryCodecRoundTrip) {
    // Noisy enough that every block is larger than 10240 bytes.
    const Bitmap picture = screenPicture(256, 256, 11);
    const std::string password = "secret";
    const BlockAccess accesses[] = {
        BlockAccess::scrambled(0x89ABCDEF),
        BlockAccess::password(ByteSpan(reinterpret_cast<const std::uint8_t*>(password.data()), password.size())),
    };
    for (const BlockAccess& access : accesses) {
        for (BlockCodec codec : {BlockCodec::Jpeg, BlockCodec::WordRle, BlockCodec::Zlib, BlockCodec::ZlibAlt}) {
            SCOPED_TRACE("codec " + std::to_string(static_cast<int>(codec)) + ", mode " +
                         std::to_string(static_cast<int>(access.mode)));
            Bytes block = encodeBlock(codec, picture, {90, 1});
            // At or below this size descrambling leaves a block as stored, and the test would show
            // nothing.
            ASSERT_GT(block.size(), 10240u);
            auto plain = decode(codec, block, 256, 256);
            ASSERT_TRUE(plain.ok()) << plain.error().message;
            Bytes stored = block;
            authoring::scrambleblock(stored, access.mode, access.key);
            // Makes sure the scrambling did change the block before its undoing is tested.
            ASSERT_NE(stored, block);
            auto descrambled = decode(codec, stored, 256, 256, access);
            ASSERT_TRUE(descrambled.ok()) << descrambled.error().message;
            EXPECT_EQ(*descrambled, *plain);
            // Read as an open recording, the scrambled bytes stay and the picture is lost.
            auto unread = decode(codec, stored, 256, 256);
            // Either outcome will do: the changed bytes may break the decoding or just give other
            // pixels.
            EXPECT_TRUE(!unread.ok() || !(*unread == *plain));
        }
    }
}

// One decoder and one output bitmap serve all the blocks. The sizes shrink, grow and repeat, so
// leftovers of a larger picture or a buffer kept too small would show up against a fresh decode.
TEST(BlockDecoder, ReusedBuffersGiveFreshResults) {
    BlockDecoder decoder;
    Bitmap out;
    const std::pair<std::int32_t, std::int32_t> sizes[] = {{64, 40}, {5, 3}, {64, 40}, {80, 60}, {80, 60}};
    unsigned seed = 1;
    for (auto [w, h] : sizes) {
        for (BlockCodec codec : {BlockCodec::Zlib, BlockCodec::WordRle, BlockCodec::Jpeg}) {
            // A new seed for each block, so a result left over from the block before can't pass,
            // not even where the size repeats.
            Bitmap picture = screenPicture(w, h, seed++);
            Bytes block = encodeBlock(codec, picture);
            // Copied before the decoder gets the block, so the fresh decode starts from the
            // encoded bytes even if the buffer is changed.
            Bytes copy = block;
            ASSERT_TRUE(decoder.decode(static_cast<std::int32_t>(codec), block, w, h, BlockAccess::open(), out).ok());
            auto fresh = decode(codec, copy, w, h);
            ASSERT_TRUE(fresh.ok());
            ASSERT_EQ(out, *fresh) << w << " x " << h << ", codec " << static_cast<int>(codec);
        }
    }
    // A failure in between leaves the decoder usable.
    Bytes bad = zlibBlock(100, Bytes(20, 7));
    // The block claims 100 bytes, but twenty bytes of 7 are no zlib stream. What out holds after
    // the failure is not checked; the next decode has to fill it correctly.
    EXPECT_FALSE(decoder.decode(2, bad, 10, 10, BlockAccess::open(), out).ok());
    Bytes good = encodeBlock(BlockCodec::Zlib, screenPicture(9, 9, 99));
    ASSERT_TRUE(decoder.decode(2, good, 9, 9, BlockAccess::open(), out).ok());
    EXPECT_EQ(out, as565(screenPicture(9, 9, 99)));
}

}  // namespace
}  // namespace sr
