// The recording tool's own BMP inside run-length blocks is decoded straight from the code's pieces
// into the picture; every other file goes through the whole expansion and the general loader.
// These tests hold the direct way against the general one on codes whose pieces fall anywhere:
// across the header's end, across rows and their padding, past the rows, past the capacity.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "authoring/block_encoder.h"
#include "container/block_codec.h"
#include "container/bmp_loader.h"
#include "container/dib_decoder.h"
#include "container/word_rle.h"

namespace sr {
namespace {

void putWord(Bytes& code, std::uint16_t w) {
    code.push_back(static_cast<std::uint8_t>(w));
    code.push_back(static_cast<std::uint8_t>(w >> 8));
}

// The general way: the whole expansion into the capacity, then the BMP loader.
Result<Bitmap> generalDecode(const Bytes& code, std::int32_t rectWidth, std::int32_t rectHeight) {
    std::vector<std::uint16_t> words(static_cast<std::size_t>(*blockCapacityWords(rectWidth, rectHeight)));
    auto expanded = expandWordRle(code, words);
    if (!expanded) return expanded.error();
    return loadBmp(ByteSpan(reinterpret_cast<const std::uint8_t*>(words.data()), *expanded * 2));
}

// A random code for a recorder BMP of width x height (negative: top-down) that expands to
// `total` words: the 33 header words, then literal stretches and runs of random lengths, runs
// reaching over row ends, padding words and the header's last word.
Bytes randomCode(std::mt19937& rng, std::int32_t width, std::int32_t height, std::size_t total) {
    Bitmap blank(width, height < 0 ? -height : height);
    Bytes bmp = authoring::encodeBmp565(blank);
    if (height < 0) {
        const std::uint32_t h = static_cast<std::uint32_t>(height);
        for (int i = 0; i < 4; ++i) bmp[22 + i] = static_cast<std::uint8_t>(h >> (8 * i));
    }
    std::vector<std::uint16_t> header(33);
    for (std::size_t i = 0; i < 33; ++i) header[i] = static_cast<std::uint16_t>(bmp[2 * i] | bmp[2 * i + 1] << 8);

    // The header: its zero words as runs of one (a literal 0, 0, c would read as a run), except
    // that its last word (0, the blue mask's high half) may begin a run of zeros that goes on into
    // the pixels.
    Bytes code;
    auto putRun = [&](std::size_t count, std::uint16_t value) {
        for (std::uint16_t w : {std::uint16_t{0}, std::uint16_t{0}, static_cast<std::uint16_t>(count), value}) {
            putWord(code, w);
        }
    };
    std::size_t made = 0;
    for (; made < 32; ++made) {
        if (header[made] == 0) {
            putRun(1, 0);
        } else {
            putWord(code, header[made]);
        }
    }
    const std::size_t across = rng() % 3 == 0 ? 1 + rng() % 40 : 1;
    putRun(across, 0);
    made += across;
    const std::size_t stride = static_cast<std::size_t>((width * 16 + 31) / 32 * 2);
    while (made < total) {
        const std::size_t left = total - made;
        if (rng() % 2 == 0) {
            // A run: short, about a row, or several rows.
            std::size_t count = 0;
            switch (rng() % 3) {
                case 0: count = 1 + rng() % 6; break;
                case 1: count = stride - 2 + rng() % 5; break;
                default: count = 1 + rng() % (3 * stride + 1); break;
            }
            count = std::min({count, left, std::size_t{65535}});
            putRun(count, static_cast<std::uint16_t>(rng()));
            made += count;
        } else {
            // Literal words, none of them 0, so that no run appears by chance.
            const std::size_t count = std::min<std::size_t>(1 + rng() % (2 * stride + 3), left);
            for (std::size_t i = 0; i < count; ++i) putWord(code, static_cast<std::uint16_t>(1 + rng() % 65535));
            made += count;
        }
    }
    return code;
}

TEST(RecorderBmp, PiecesDecodeAsTheWholeExpansionAndTheGeneralLoader) {
    std::mt19937 rng(20240601);
    int decoded = 0, refused = 0;
    for (int trial = 0; trial < 1500; ++trial) {
        const std::int32_t width = 1 + static_cast<std::int32_t>(rng() % 40);      // odd widths pad every row
        const std::int32_t rows = 1 + static_cast<std::int32_t>(rng() % 30);
        const std::int32_t height = rng() % 4 == 0 ? -rows : rows;
        const std::size_t stride = static_cast<std::size_t>((width * 16 + 31) / 32 * 2);
        const std::size_t needed = 33 + stride * static_cast<std::size_t>(rows);
        // The rectangle: the picture's own (plenty of room), or one whose capacity lies within a few
        // words of what the code expands to.
        std::int32_t rectWidth = width, rectHeight = rows;
        if (rng() % 3 == 0) {
            rectWidth = 1;
            rectHeight = 1;
            while (static_cast<std::size_t>(*blockCapacityWords(rectWidth, rectHeight)) + 8 < needed) ++rectHeight;
        }
        const std::size_t capacity = static_cast<std::size_t>(*blockCapacityWords(rectWidth, rectHeight));
        std::size_t total = needed;
        switch (rng() % 4) {
            case 0: total = needed - std::min<std::size_t>(needed - 33, 1 + rng() % 5); break;  // rows end early
            case 1: total = needed; break;
            case 2: total = needed + rng() % 20; break;  // words behind the rows
            default: total = capacity + (rng() % 5) - 2; break;  // about the capacity
        }
        total = std::max<std::size_t>(total, 33);
        const Bytes code = randomCode(rng, width, height, total);
        SCOPED_TRACE("trial " + std::to_string(trial) + ": " + std::to_string(width) + " x " + std::to_string(height) +
                     ", " + std::to_string(total) + " words, capacity " + std::to_string(capacity));

        Bytes block = code;
        BlockDecoder decoder;
        Bitmap got;
        const Result<void> direct = decoder.decode(1, block, rectWidth, rectHeight, BlockAccess::open(), got);
        const Result<Bitmap> want = generalDecode(code, rectWidth, rectHeight);
        ASSERT_EQ(direct.ok(), want.ok()) << (direct.ok() ? want.error().message : direct.error().message);
        if (direct.ok()) {
            ASSERT_EQ(got, *want);
            ++decoded;
        } else {
            EXPECT_EQ(direct.error().kind, want.error().kind);
            EXPECT_EQ(direct.error().message, want.error().message);
            ++refused;
        }
    }
    // Both outcomes occur often enough for the comparison to mean something.
    EXPECT_GT(decoded, 300);
    EXPECT_GT(refused, 300);
}

TEST(RecorderBmp, DecodedOntoAFrameAsDecodedThenDrawn) {
    // decodeOnto against the general way followed by Bitmap::draw, on a frame with a pattern, for
    // pictures wholly inside it (drawn straight onto it), across each of its edges and past them
    // (decoded apart and clipped), and for blocks that fail (the frame stays as it was). Codec 2
    // wraps the same codes in zlib.
    std::mt19937 rng(20241130);
    Bitmap background(48, 36);
    for (std::uint32_t& p : background.pixels) p = 0xFF000000u | (rng() & 0xFFFFFFu);
    BlockDecoder decoder;  // one for all trials: its buffers are reused
    Bitmap spare;
    int inside = 0, clipped = 0, refused = 0;
    for (int trial = 0; trial < 1200; ++trial) {
        const std::int32_t width = 1 + static_cast<std::int32_t>(rng() % 40);
        const std::int32_t rows = 1 + static_cast<std::int32_t>(rng() % 30);
        const std::int32_t height = rng() % 4 == 0 ? -rows : rows;
        const std::size_t stride = static_cast<std::size_t>((width * 16 + 31) / 32 * 2);
        const std::size_t needed = 33 + stride * static_cast<std::size_t>(rows);
        const std::size_t capacity = static_cast<std::size_t>(*blockCapacityWords(width, rows));
        std::size_t total = needed;
        switch (rng() % 6) {
            case 0: total = needed - std::min<std::size_t>(needed - 33, 1 + rng() % 5); break;  // rows end early
            case 1: total = capacity + 1 + rng() % 3; break;                                    // over the capacity
            case 2: total = needed + rng() % 20; break;                                         // words behind the rows
            default: break;
        }
        const Bytes code = randomCode(rng, width, height, std::max<std::size_t>(total, 33));
        const std::int32_t left = static_cast<std::int32_t>(rng() % 70) - 20;
        const std::int32_t top = static_cast<std::int32_t>(rng() % 56) - 15;
        const bool zlib = rng() % 3 == 0;
        Bytes block = code;
        if (zlib) {
            uLongf size = compressBound(static_cast<uLong>(code.size()));
            block.assign(4 + size, 0);
            ASSERT_EQ(compress(block.data() + 4, &size, code.data(), static_cast<uLong>(code.size())), Z_OK);
            block.resize(4 + size);
            for (int i = 0; i < 4; ++i) block[i] = static_cast<std::uint8_t>(code.size() >> (8 * i));
        }
        SCOPED_TRACE("trial " + std::to_string(trial) + ": " + std::to_string(width) + " x " + std::to_string(height) +
                     " at (" + std::to_string(left) + ", " + std::to_string(top) + "), " + std::to_string(total) +
                     " words" + (zlib ? ", zlib" : ""));

        Bitmap want = background;
        const Result<Bitmap> picture = generalDecode(code, width, rows);
        if (picture) want.draw(*picture, left, top);
        Bitmap got = background;
        const Result<void> drawn = decoder.decodeOnto(zlib ? 2 : 1, block, width, rows, BlockAccess::open(), got, left,
                                                      top, spare);
        ASSERT_EQ(drawn.ok(), picture.ok()) << (drawn.ok() ? picture.error().message : drawn.error().message);
        ASSERT_TRUE(got == want);
        if (!drawn) {
            EXPECT_EQ(drawn.error().message, picture.error().message);
            ++refused;
        } else if (left >= 0 && top >= 0 && left + width <= got.width && top + rows <= got.height) {
            ++inside;
        } else {
            ++clipped;
        }
    }
    EXPECT_GT(inside, 100);
    EXPECT_GT(clipped, 100);
    EXPECT_GT(refused, 100);
}

TEST(RecorderBmp, RowConversionWidensEvery565ValueByBitReplication) {
    // Every value, at every length and start a row can have around the 8-pixel steps.
    std::vector<std::uint8_t> src(2 * 65536 + 64);
    for (std::size_t v = 0; v < 65536; ++v) {
        src[2 * v] = static_cast<std::uint8_t>(v);
        src[2 * v + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    std::vector<std::uint32_t> dst(65536 + 32);
    convert565Row(src.data(), dst.data(), 65536);
    for (std::size_t v = 0; v < 65536; ++v) ASSERT_EQ(dst[v], expand565(static_cast<std::uint16_t>(v))) << v;
    for (std::int32_t start = 0; start < 9; ++start) {
        for (std::int32_t length = 0; length < 27; ++length) {
            std::fill(dst.begin(), dst.end(), 0x12345678u);
            convert565Row(src.data() + 2 * (1000 + start), dst.data() + 1, length);
            EXPECT_EQ(dst[0], 0x12345678u);
            for (std::int32_t i = 0; i < length; ++i) {
                ASSERT_EQ(dst[1 + i], expand565(static_cast<std::uint16_t>(1000 + start + i)));
            }
            EXPECT_EQ(dst[1 + length], 0x12345678u) << "written past the row";
        }
    }
}

TEST(WordRleReader, PiecesExpandToTheExpansion) {
    std::mt19937 rng(31);
    for (int trial = 0; trial < 400; ++trial) {
        Bytes code;
        const std::size_t n = rng() % 60;
        for (std::size_t i = 0; i < n; ++i) {
            // Many zeros and small counts, so that runs begin everywhere, the last words included.
            const unsigned pick = rng() % 4;
            putWord(code, static_cast<std::uint16_t>(pick == 0 ? 0 : pick == 1 ? 1 + rng() % 3 : rng()));
        }
        if (rng() % 2 == 0) code.push_back(0x77);  // an odd last byte takes no part
        std::vector<std::uint16_t> expected(maxWordRleExpansion(static_cast<std::int64_t>(n)) + 1);
        const std::size_t size = *expandWordRle(code, expected);
        expected.resize(size);

        std::vector<std::uint16_t> pieces;
        WordRleReader reader(code);
        WordRlePiece piece;
        while (reader.next(piece)) {
            ASSERT_GT(piece.count, 0u);
            for (std::size_t i = 0; i < piece.count; ++i) {
                pieces.push_back(piece.literal != nullptr ? loadU16(piece.literal + 2 * i) : piece.value);
            }
        }
        ASSERT_EQ(pieces, expected) << "trial " << trial;
    }
}

TEST(WordRleRuns, FoundUpFrontGiveThePiecesAndTheSize) {
    // Codes long enough to be searched 64 words at a time and short ones, with so many zeros that
    // places where a run could begin fall inside runs, across every 64-word boundary and at the end.
    std::mt19937 rng(47);
    for (int trial = 0; trial < 600; ++trial) {
        Bytes code;
        const std::size_t n = rng() % 3 == 0 ? rng() % 12 : rng() % 700;
        const unsigned zeros = 2 + rng() % 5;  // one word in `zeros` is 0
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned pick = rng() % zeros;
            putWord(code, static_cast<std::uint16_t>(pick == 0 ? 0 : pick == 1 ? 1 + rng() % 3 : rng()));
        }
        if (rng() % 2 == 0) code.push_back(0x77);  // an odd last byte takes no part
        SCOPED_TRACE("trial " + std::to_string(trial) + ", " + std::to_string(n) + " words");
        std::vector<std::uint16_t> expected(maxWordRleExpansion(static_cast<std::int64_t>(n)) + 1);
        const std::size_t size = *expandWordRle(code, expected);
        expected.resize(size);

        std::vector<std::uint32_t> runs(wordRleRunRoom(n));
        const WordRleRuns found = findWordRleRuns(code, size + rng() % 3, runs.data());
        ASSERT_EQ(found.expanded, size);
        std::vector<std::uint16_t> pieces;
        WordRleRunReader reader(code, runs.data(), found.count);
        WordRlePiece piece;
        while (reader.next(piece)) {
            ASSERT_GT(piece.count, 0u);
            for (std::size_t i = 0; i < piece.count; ++i) {
                pieces.push_back(piece.literal != nullptr ? loadU16(piece.literal + 2 * i) : piece.value);
            }
        }
        ASSERT_EQ(pieces, expected);

        // Below the expansion's size the count says "more than the limit", whatever the limit.
        if (size > 0) {
            const std::size_t limit = rng() % size;
            EXPECT_EQ(findWordRleRuns(code, limit, runs.data()).expanded, limit + 1) << "limit " << limit;
        }
    }
}

}  // namespace
}  // namespace sr
