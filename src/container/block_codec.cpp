#include "container/block_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// Pieces of the run-length code up to this many words are written as this many pixels at once:
// literal stretches up to kShortPiece, runs (which cost no conversion) up to kShortRun.
constexpr std::size_t kShortPiece = 16;
constexpr std::size_t kShortRun = 32;
static_assert(kShortPiece % 8 == 0);

struct Recorder565 {
    std::int32_t width = 0;
    std::int32_t rows = 0;
    bool topDown = false;
    std::size_t strideWords = 0;
};

#if defined(__SSE2__)
// `count` >= 4 pixels of one colour: one unaligned store at each end, aligned ones in between, so
// that none crosses a cache line.
void fillPixels16(std::uint32_t* to, std::size_t count, std::uint32_t colour) {
    const __m128i v = _mm_set1_epi32(static_cast<int>(colour));
    std::uint32_t* const end = to + count;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), v);
    auto* at = reinterpret_cast<__m128i*>((reinterpret_cast<std::uintptr_t>(to) + 16) & ~std::uintptr_t{15});
    for (; reinterpret_cast<std::uint32_t*>(at + 1) <= end; ++at) _mm_store_si128(at, v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(end - 4), v);
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SR_WIDE_FILLS 1
// The same with 32- and 64-byte stores, on processors that have them: long runs fill large parts
// of a screen, and wider stores fill them faster. `count` >= 8 and >= 16.
__attribute__((target("avx2"))) void fillPixels32(std::uint32_t* to, std::size_t count, std::uint32_t colour) {
    const __m256i v = _mm256_set1_epi32(static_cast<int>(colour));
    std::uint32_t* const end = to + count;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
    auto* at = reinterpret_cast<__m256i*>((reinterpret_cast<std::uintptr_t>(to) + 32) & ~std::uintptr_t{31});
    for (; reinterpret_cast<std::uint32_t*>(at + 1) <= end; ++at) _mm256_store_si256(at, v);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(end - 8), v);
}

__attribute__((target("avx512f"))) void fillPixels64(std::uint32_t* to, std::size_t count, std::uint32_t colour) {
    const __m512i v = _mm512_set1_epi32(static_cast<int>(colour));
    std::uint32_t* const end = to + count;
    _mm512_storeu_si512(to, v);
    auto* at = reinterpret_cast<__m512i*>((reinterpret_cast<std::uintptr_t>(to) + 64) & ~std::uintptr_t{63});
    for (; reinterpret_cast<std::uint32_t*>(at + 1) <= end; ++at) _mm512_store_si512(at, v);
    _mm512_storeu_si512(end - 16, v);
}

using LongFill = void (*)(std::uint32_t*, std::size_t, std::uint32_t);
LongFill longFill() {
    static const LongFill fill = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f")) return &fillPixels64;
        if (__builtin_cpu_supports("avx2")) return &fillPixels32;
        return &fillPixels16;
    }();
    return fill;
}
#endif

// `count` pixels of one colour.
inline void fillPixels(std::uint32_t* to, std::size_t count, std::uint32_t colour) {
#if defined(SR_WIDE_FILLS)
    if (count >= 16) return longFill()(to, count, colour);
#endif
#if defined(__SSE2__)
    if (count >= 4) return fillPixels16(to, count, colour);
#endif
    for (std::size_t i = 0; i < count; ++i) to[i] = colour;
}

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

// A run-length code read as the recording tool's BMP: its header from the first pieces, then its
// rows expanded into 32-bit pixels, each piece of the code — a literal stretch or a run — going to
// the rows it covers, literals converted from 565 and runs filled with their converted colour,
// without a 16-bit picture in between. The runs are found first (findWordRleRuns), which tells
// before a pixel is written whether the code expands within the capacity and holds every row.
class Recorder565Code {
public:
    Recorder565Code(ByteSpan code, const std::uint32_t* runs, std::size_t runCount)
        : reader_(code, runs, runCount), codeEnd_(reader_.end()) {}

    // The header's 33 words, which must be the recorder's, with the rows' words and those behind
    // them (`expanded` words in all) within the capacity.
    bool readHeader(std::size_t capacity, std::size_t expanded) {
        if constexpr (std::endian::native != std::endian::little) return false;
        if (expanded > capacity || expanded < kRecorderHeaderWords) return false;
        std::uint16_t header[kRecorderHeaderWords];
        std::size_t have = 0;
        while (have < kRecorderHeaderWords) {
            if (!reader_.next(piece_)) return false;
            const std::size_t take = std::min(piece_.count, kRecorderHeaderWords - have);
            if (piece_.literal != nullptr) {
                std::memcpy(header + have, piece_.literal, 2 * take);
                piece_.literal += 2 * take;
            } else {
                std::fill_n(header + have, take, piece_.value);
            }
            have += take;
            piece_.count -= take;
        }
        return readRecorderHeader(header, layout_) && pixelWords() <= expanded - kRecorderHeaderWords;
    }

    const Recorder565& layout() const { return layout_; }
    std::size_t pixelWords() const { return layout_.strideWords * static_cast<std::size_t>(layout_.rows); }

    // The rows, stored row 0 (the bottom one unless the height is negative) at `firstRow` and each
    // next one `rowStep` pixels on. After readHeader the code holds them all.
    void expandRows(std::uint32_t* firstRow, std::ptrdiff_t rowStep);

private:
    WordRleRunReader reader_;
    const std::uint8_t* codeEnd_;
    WordRlePiece piece_;
    Recorder565 layout_;
};

// The code as the recorder's BMP, its runs found (into `runs`, from BlockDecoder::runRoom) and its
// header read, when it is one that expands in full within the capacity.
std::optional<Recorder565Code> readRecorder565(ByteSpan code, std::size_t capacity, std::uint32_t* runs) {
    if (runs == nullptr) return std::nullopt;
    const WordRleRuns found = findWordRleRuns(code, capacity, runs);
    std::optional<Recorder565Code> rows(std::in_place, code, runs, found.count);
    if (!rows->readHeader(capacity, found.expanded)) return std::nullopt;
    return rows;
}

void Recorder565Code::expandRows(std::uint32_t* row, std::ptrdiff_t rowStep) {
    const std::size_t stride = layout_.strideWords;
    const std::size_t width = static_cast<std::size_t>(layout_.width);
    const std::size_t rows = static_cast<std::size_t>(layout_.rows);
    WordRlePiece piece = piece_;  // kept in registers, as is the reader
    WordRleRunReader reader = reader_;
    std::size_t storedRow = 0, column = 0;
    std::size_t wordsLeft = pixelWords();
    while (wordsLeft > 0) {
        if (piece.count == 0) reader.next(piece);
        std::size_t n = std::min(piece.count, wordsLeft);
        piece.count -= n;
        wordsLeft -= n;
#if defined(__SSE2__)
        // Most pieces are short. A run of up to kShortRun words, or a literal stretch of up to
        // kShortPiece, that leaves as many pixels of room in its row is stored as that many
        // pixels: the pixels past it are overwritten by the pieces that follow in the row (the
        // code holds every row, so they do follow).
        if (piece.literal == nullptr && n <= kShortRun && column + kShortRun <= width) {
            auto* to = reinterpret_cast<__m128i*>(row + column);
            const __m128i fill = _mm_set1_epi32(static_cast<int>(expand565(piece.value)));
            for (std::size_t i = 0; i < kShortRun / 4; ++i) _mm_storeu_si128(to + i, fill);
            column += n;
            if (column == stride && ++storedRow < rows) {
                column = 0;
                row += rowStep;
            }
            continue;
        }
        if (n <= kShortPiece && column + kShortPiece <= width) {
            auto* to = reinterpret_cast<__m128i*>(row + column);
            if (piece.literal == nullptr) {
                const __m128i fill = _mm_set1_epi32(static_cast<int>(expand565(piece.value)));
                for (std::size_t i = 0; i < kShortPiece / 4; ++i) _mm_storeu_si128(to + i, fill);
            } else if (piece.literal + 2 * kShortPiece <= codeEnd_) {
                for (std::size_t i = 0; i < kShortPiece / 8; ++i) {
                    __m128i lo, hi;
                    convert565x8(piece.literal + 16 * i, lo, hi);
                    _mm_storeu_si128(to + 2 * i, lo);
                    _mm_storeu_si128(to + 2 * i + 1, hi);
                }
                piece.literal += 2 * n;
            } else {
                convert565Row(piece.literal, row + column, static_cast<std::int32_t>(n));
                piece.literal += 2 * n;
            }
            column += n;
            if (column == stride && ++storedRow < rows) {
                column = 0;
                row += rowStep;
            }
            continue;
        }
#endif
        const std::uint32_t colour = expand565(piece.value);  // a run's; unused for literals
        while (n > 0) {
            if (column < width) {
                const std::size_t pixels = std::min(n, width - column);
                if (piece.literal != nullptr) {
                    convert565Row(piece.literal, row + column, static_cast<std::int32_t>(pixels));
                    piece.literal += 2 * pixels;
                } else {
                    fillPixels(row + column, pixels, colour);
                }
                column += pixels;
                n -= pixels;
            }
            const std::size_t padding = std::min(n, stride - column);  // words behind the pixels of a row
            if (piece.literal != nullptr) piece.literal += 2 * padding;
            column += padding;
            n -= padding;
            if (column == stride && ++storedRow < rows) {
                column = 0;
                row += rowStep;
            }
        }
    }
    piece_ = piece;
    reader_ = reader;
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
    runs_ = {};
}

Result<void> BlockDecoder::decode(std::int32_t codec, std::span<std::uint8_t> block, std::int32_t width,
                                  std::int32_t height, const BlockAccess& access, Bitmap& out) {
    SR_TRY(checkCodec(codec));
    descrambleblock(block, access.mode, access.key);
    if (codec == static_cast<std::int32_t>(BlockCodec::Jpeg)) return loadJpegInto(block, out);
    const std::int64_t capacity = SR_TRY(blockCapacityWords(width, height));
    const ByteSpan code = SR_TRY(runLengthCode(codec, block, capacity));
    return decodeRunLength(code, static_cast<std::size_t>(capacity), out);
}

Result<void> BlockDecoder::decodeOnto(std::int32_t codec, std::span<std::uint8_t> block, std::int32_t width,
                                      std::int32_t height, const BlockAccess& access, Bitmap& frame,
                                      std::int32_t left, std::int32_t top, Bitmap& spare) {
    SR_TRY(checkCodec(codec));
    descrambleblock(block, access.mode, access.key);
    if (codec == static_cast<std::int32_t>(BlockCodec::Jpeg)) {
        SR_TRY(loadJpegInto(block, spare));
        frame.draw(spare, left, top);
        return {};
    }
    const std::int64_t capacity = SR_TRY(blockCapacityWords(width, height));
    const ByteSpan code = SR_TRY(runLengthCode(codec, block, capacity));
    if (expandRecorder565Onto(code, static_cast<std::size_t>(capacity), frame, left, top)) return {};
    SR_TRY(decodeRunLength(code, static_cast<std::size_t>(capacity), spare));
    frame.draw(spare, left, top);
    return {};
}

Result<void> BlockDecoder::checkCodec(std::int32_t codec) {
    if (codec < 0 || codec > 3) {
        return makeError("block codec " + std::to_string(codec) + " is not supported (0 to 3 are)",
                         ErrorKind::Unsupported);
    }
    return {};
}

Result<ByteSpan> BlockDecoder::runLengthCode(std::int32_t codec, ByteSpan block, std::int64_t capacity) {
    if (codec == static_cast<std::int32_t>(BlockCodec::WordRle)) return block;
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
    const std::size_t produced = SR_TRY(inflateZlib(block.subspan(4), std::span<std::uint8_t>(buffer, room)));
    if (static_cast<std::int64_t>(produced) < expanded) {
        return makeError("zlib stream inflates to " + std::to_string(produced) +
                             " bytes, fewer than the block's expanded size " + std::to_string(expanded),
                         ErrorKind::Inflate);
    }
    return ByteSpan(buffer, static_cast<std::size_t>(expanded));
}

Result<void> BlockDecoder::decodeRunLength(ByteSpan code, std::size_t capacity, Bitmap& out) {
    if (decodeRecorder565(code, capacity, out)) return {};

    const std::int64_t codeWords = static_cast<std::int64_t>(code.size() / 2);
    const std::size_t limit =
        static_cast<std::size_t>(std::min(static_cast<std::int64_t>(capacity), maxWordRleExpansion(codeWords)));
    std::uint16_t* words = nullptr;
    try {
        words = words_.reserve(std::max<std::size_t>(limit, 1));
    } catch (const std::bad_alloc&) {
        return makeError("out of memory for a block of " + std::to_string(limit) + " words");
    }
    const std::size_t used = SR_TRY(expandWordRle(code, std::span<std::uint16_t>(words, limit)));
    return loadBmpInto(wordsAsBytes(words, used), out);
}

// The recording tool's own BMP, expanded straight into `out`, which takes the picture's size. Gives
// up (false, `out` as it was) whenever the general path has to decide: another BMP layout, too few
// words, or more than the capacity. Otherwise the general path would give the same picture: the
// same expansion, the same header checks, the same pixel conversion.
bool BlockDecoder::decodeRecorder565(ByteSpan code, std::size_t capacity, Bitmap& out) {
    std::optional<Recorder565Code> rows = readRecorder565(code, capacity, runRoom(code.size() / 2));
    if (!rows) return false;
    const Recorder565& layout = rows->layout();
    resizeBitmap(out, layout.width, layout.rows);
    rows->expandRows(out.row(layout.topDown ? 0 : layout.rows - 1),
                     layout.topDown ? layout.width : -static_cast<std::ptrdiff_t>(layout.width));
    return true;
}

// The same straight onto `frame` at (left, top), where the picture lies wholly inside the frame:
// the frame gets exactly what the picture drawn there would give it. Otherwise false, and the frame
// is as it was: the caller decodes the block apart and draws it, which also gives the errors.
bool BlockDecoder::expandRecorder565Onto(ByteSpan code, std::size_t capacity, Bitmap& frame, std::int32_t left,
                                         std::int32_t top) {
    std::optional<Recorder565Code> rows = readRecorder565(code, capacity, runRoom(code.size() / 2));
    if (!rows) return false;
    const Recorder565& layout = rows->layout();
    if (left < 0 || top < 0 || std::int64_t{left} + layout.width > frame.width ||
        std::int64_t{top} + layout.rows > frame.height) {
        return false;
    }
    rows->expandRows(frame.row(top + (layout.topDown ? 0 : layout.rows - 1)) + left,
                     layout.topDown ? frame.width : -static_cast<std::ptrdiff_t>(frame.width));
    return true;
}

std::uint32_t* BlockDecoder::runRoom(std::size_t codeWords) {
    try {
        return runs_.reserve(wordRleRunRoom(codeWords));
    } catch (const std::bad_alloc&) {
        return nullptr;  // the general path decides
    }
}

Result<Bitmap> decodeblock(std::int32_t codec, std::span<std::uint8_t> block, std::int32_t width,
                           std::int32_t height, const BlockAccess& access) {
    BlockDecoder decoder;  // its buffers go with it, on every path out
    Bitmap out;
    SR_TRY(decoder.decode(codec, block, width, height, access, out));
    return out;
}

}  // namespace sr
