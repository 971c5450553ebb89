#include "container/block_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "container/bmp_loader.h"
#include "container/dib_decoder.h"
#include "container/jpeg_loader.h"
#include "container/word_rle.h"
#include "container/zlib_inflate.h"

namespace sr {

namespace {

// A zlib stream can hold at most 1032 output bytes per input byte: a 258-byte match costs at least
// two bits (one for the length code, one for the distance code).
constexpr std::int64_t kMaxInflateRatio = 1032;

ByteSpan wordsAsBytes(const std::uint16_t* words, std::size_t count) {
    if constexpr (std::endian::native == std::endian::big) {
        auto* w = const_cast<std::uint16_t*>(words);
        for (std::size_t i = 0; i < count; ++i) w[i] = static_cast<std::uint16_t>((w[i] >> 8) | (w[i] << 8));
    }
    return ByteSpan(reinterpret_cast<const std::uint8_t*>(words), count * 2);
}

// The BMP the recording tool writes: "BM", pixel bits at 66, a 40-byte info header, 16 bits per
// pixel, BI_BITFIELDS with the masks F800, 07E0, 001F.
constexpr std::size_t kRecorderHeaderWords = 33;

struct Recorder565 {
    std::int32_t width = 0;
    std::int32_t rows = 0;
    bool topDown = false;
    std::size_t strideWords = 0;
};

bool readRecorderHeader(const std::uint16_t* words, Recorder565& layout) {
    if constexpr (std::endian::native != std::endian::little) return false;
    const auto* h = reinterpret_cast<const std::uint8_t*>(words);
    if (h[0] != 'B' || h[1] != 'M' || loadU32(h + 10) != 66 || loadU32(h + 14) != 40 || loadU16(h + 28) != 16 ||
        loadU32(h + 30) != kBiBitfields || loadU32(h + 54) != 0xF800 || loadU32(h + 58) != 0x07E0 ||
        loadU32(h + 62) != 0x001F) {
        return false;
    }
    const std::int64_t width = loadI32(h + 18), height = loadI32(h + 22);
    const std::int64_t rows = height < 0 ? -height : height;
    if (width <= 0 || width > kMaxPictureSide || rows == 0 || rows > kMaxPictureSide) return false;
    layout.width = static_cast<std::int32_t>(width);
    layout.rows = static_cast<std::int32_t>(rows);
    layout.topDown = height < 0;
    layout.strideWords = static_cast<std::size_t>((width * 16 + 31) / 32 * 2);
    return true;
}

}  // namespace

ScrambleKey ScrambleKey::fromText(ByteSpan keyText) {
    ScrambleKey key;
    std::size_t n = std::min<std::size_t>(keyText.size(), 20);
    std::copy_n(keyText.begin(), n, key.bytes.begin());
    return key;
}

ScrambleKey ScrambleKey::fromText(const std::string& keyText) {
    return fromText(ByteSpan(reinterpret_cast<const std::uint8_t*>(keyText.data()), keyText.size()));
}

std::string scrambleKeyText(std::uint32_t scrambleNumber) {
    return std::to_string(static_cast<std::int32_t>(scrambleNumber));
}

BlockAccess BlockAccess::scrambled(std::uint32_t scrambleNumber) {
    return BlockAccess{AccessMode::Scrambled, ScrambleKey::fromText(scrambleKeyText(scrambleNumber))};
}

BlockAccess BlockAccess::password(ByteSpan password) {
    return BlockAccess{AccessMode::Password, ScrambleKey::fromText(password)};
}

void descrambleblock(std::span<std::uint8_t> block, AccessMode mode, const ScrambleKey& key) {
    const std::int64_t size = static_cast<std::int64_t>(block.size());
    if (static_cast<std::int32_t>(mode) <= 0 || size <= kPlainBlockLimit) return;
    const std::size_t middle = block.size() / 2;  // at least 5120: the two runs never overlap
    std::uint8_t head[20];
    std::memcpy(head, block.data() + 4, sizeof head);
    for (std::size_t i = 0; i < 20; ++i) block[middle + i] ^= head[i] ^ key.bytes[20 - i];
}

void descrambleblock(std::span<std::uint8_t> block, AccessMode mode, ByteSpan keyText) {
    descrambleblock(block, mode, ScrambleKey::fromText(keyText));
}

template <class T>
T* BlockDecoder::Scratch<T>::reserve(std::size_t n) {
    if (n > size) {
        data.reset();
        size = 0;
        // Not value-initialised: only the part a block writes is ever read.
        data.reset(new T[n]);
        size = n;
    }
    return data.get();
}

void BlockDecoder::release() {
    inflated_ = {};
    words_ = {};
}

Result<void> BlockDecoder::decode(std::int32_t codec, std::span<std::uint8_t> block, std::int32_t width,
                                  std::int32_t height, const BlockAccess& access, Bitmap& out) {
    if (codec < 0 || codec > 3) {
        return makeError("block codec " + std::to_string(codec) + " is not supported (0 to 3 are)",
                         ErrorKind::Unsupported);
    }
    descrambleblock(block, access.mode, access.key);
    if (codec == static_cast<std::int32_t>(BlockCodec::Jpeg)) return loadJpegInto(block, out);

    const std::int64_t capacity = SR_TRY(blockCapacityWords(width, height));
    ByteSpan code = block;
    if (codec != static_cast<std::int32_t>(BlockCodec::WordRle)) {
        const std::int64_t size = static_cast<std::int64_t>(block.size());
        if (size < 4) {
            return makeError("zlib block of " + std::to_string(size) + " bytes has no room for its expanded size");
        }
        const std::int64_t expanded = loadI32(block.data());
        const std::int64_t streamBytes = size - 4;
        if (expanded < 0) return makeError("block's expanded size " + std::to_string(expanded) + " is negative");
        if (expanded % 2 != 0) return makeError("block's expanded size " + std::to_string(expanded) + " is odd");
        if (expanded > kMaxInflateRatio * streamBytes) {
            return makeError("block's expanded size " + std::to_string(expanded) + " is more than " +
                                 std::to_string(streamBytes) + " bytes of zlib stream can inflate to",
                             ErrorKind::Inflate);
        }
        // Every four code words make at least one output word, so a longer code can only overflow.
        if (expanded / 2 > 4 * capacity + 3) {
            return makeError("block's expanded size " + std::to_string(expanded) +
                                 " holds more run-length code than its capacity of " + std::to_string(capacity) +
                                 " words can take",
                             ErrorKind::Capacity);
        }
        // Room for one byte more than E: a stream of E + 1 bytes still inflates (the last byte is
        // left out), one of E + 2 does not.
        const std::size_t room = static_cast<std::size_t>(expanded) + 1;
        std::uint8_t* buffer = nullptr;
        try {
            buffer = inflated_.reserve(room);
        } catch (const std::bad_alloc&) {
            return makeError("out of memory for a block of expanded size " + std::to_string(expanded));
        }
        const std::size_t produced =
            SR_TRY(inflateZlib(block.subspan(4), std::span<std::uint8_t>(buffer, room)));
        if (static_cast<std::int64_t>(produced) < expanded) {
            return makeError("zlib stream inflates to " + std::to_string(produced) +
                                 " bytes, fewer than the block's expanded size " + std::to_string(expanded),
                             ErrorKind::Inflate);
        }
        code = ByteSpan(buffer, static_cast<std::size_t>(expanded));
    }

    if (decodeRecorder565(code, static_cast<std::size_t>(capacity), out)) return {};

    const std::int64_t codeWords = static_cast<std::int64_t>(code.size() / 2);
    const std::size_t limit = static_cast<std::size_t>(std::min(capacity, maxWordRleExpansion(codeWords)));
    std::uint16_t* words = nullptr;
    try {
        words = words_.reserve(std::max<std::size_t>(limit, 1));
    } catch (const std::bad_alloc&) {
        return makeError("out of memory for a block of " + std::to_string(limit) + " words");
    }
    const std::size_t used = SR_TRY(expandWordRle(code, std::span<std::uint16_t>(words, limit)));
    return loadBmpInto(wordsAsBytes(words, used), out);
}

// The recording tool's own BMP, expanded a few rows at a time straight into `out`: each piece is
// converted while it is still in cache instead of going through a whole 16-bit picture. Gives up
// (false, `out` unspecified) whenever the general path has to decide: another BMP layout, too few
// words, or more than the capacity. Otherwise the general path would give the same picture: the
// same expansion, the same header checks, the same row conversion.
bool BlockDecoder::decodeRecorder565(ByteSpan code, std::size_t capacity, Bitmap& out) {
    WordRleExpander expander(code);
    std::uint16_t header[kRecorderHeaderWords];
    if (capacity < kRecorderHeaderWords || expander.next(header) != kRecorderHeaderWords) return false;
    Recorder565 layout;
    if (!readRecorderHeader(header, layout)) return false;
    const std::size_t pixelWords = layout.strideWords * static_cast<std::size_t>(layout.rows);
    if (pixelWords > capacity - kRecorderHeaderWords) return false;

    const std::size_t rowsPerPiece = std::max<std::size_t>(1, 16384 / layout.strideWords);
    const std::size_t pieceWords = rowsPerPiece * layout.strideWords;
    std::uint16_t* piece = nullptr;
    try {
        piece = words_.reserve(pieceWords);
    } catch (const std::bad_alloc&) {
        return false;
    }
    resizeBitmap(out, layout.width, layout.rows);
    for (std::size_t row = 0; row < static_cast<std::size_t>(layout.rows); row += rowsPerPiece) {
        const std::size_t rows = std::min(rowsPerPiece, static_cast<std::size_t>(layout.rows) - row);
        const std::size_t want = rows * layout.strideWords;
        if (expander.next(std::span<std::uint16_t>(piece, want)) != want) return false;
        for (std::size_t i = 0; i < rows; ++i) {
            const std::int32_t stored = static_cast<std::int32_t>(row + i);
            const std::int32_t y = layout.topDown ? stored : layout.rows - 1 - stored;
            convert565Row(reinterpret_cast<const std::uint8_t*>(piece + i * layout.strideWords), out.row(y), layout.width);
        }
    }
    // Words behind the rows are ignored by the loader, but they still count against the capacity.
    std::size_t room = capacity - kRecorderHeaderWords - pixelWords;
    while (!expander.done()) {
        const std::size_t n = expander.next(std::span<std::uint16_t>(piece, std::min(pieceWords, room + 1)));
        if (n > room) return false;
        room -= n;
    }
    return true;
}

Result<Bitmap> decodeblock(std::int32_t codec, std::span<std::uint8_t> block, std::int32_t width,
                           std::int32_t height, const BlockAccess& access) {
    BlockDecoder decoder;  // its buffers go with it, on every path out
    Bitmap out;
    SR_TRY(decoder.decode(codec, block, width, height, access, out));
    return out;
}

}  // namespace sr
