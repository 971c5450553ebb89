#include "container/zlib_inflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

// Why the fast path gives zlib's outcome
// --------------------------------------
// The outcome to match is that of `uncompress` into a buffer of out.size() bytes: success with the
// inflated bytes when the stream ends properly within that room, failure otherwise.
//
// inflateZlib runs libdeflate only when zlibStreamIsPlain() holds, and takes libdeflate's result
// only when it is a success; in every other case zlib inflates the stream and its result (success
// or failure, with zlib's own message) is returned. So a zlib success can only differ from ours if
// libdeflate succeeded where zlib fails or gives other bytes. Both follow RFC 1950/1951; they
// differ only in what they accept beyond it, and there libdeflate is the more lenient:
//   - literal/length codes 286 and 287 and distance codes 30 and 31 (zlib: invalid code; they can
//     appear in fixed-code blocks, and in dynamic blocks declaring more than 286 or 30 codes);
//   - dynamic blocks declaring more than 286 literal/length or 30 distance codes (zlib: "too many
//     length or distance symbols");
//   - code sets that zlib's table builder refuses: an incomplete code-length code, an empty code,
//     an incomplete literal/length or distance code other than a single one-bit code; with a
//     single one-bit code zlib takes only the code word 0, libdeflate both 0 and 1; with an empty
//     distance code zlib refuses every match, libdeflate reads distance code 0;
//   - code-length repeats that run past the declared count, or repeat code 16 with nothing before.
// zlibStreamIsPlain() walks the stream block by block exactly as zlib would — header checks, stored
// block lengths, code-length sequences and code sets built under zlib's rules, and every symbol of
// every Huffman block decoded (without output) to find where the next block begins — and answers
// false at the first construct zlib refuses, including each of the above. When it answers true,
// zlib's parse of the stream consists only of constructs that both inflaters read identically, so
// the two parses are the same symbol for symbol. What the walk does not judge depends on the
// content, and there the two inflaters apply the same rules to the same parse: a distance beyond the
// bytes produced so far fails in both (one-shot, neither has an earlier window); content longer
// than the buffer fails in both (zlib stops with Z_BUF_ERROR, libdeflate with
// LIBDEFLATE_INSUFFICIENT_SPACE; an end code or an empty stored block at the very end needs no
// room in either); input that ends early fails in both; the Adler-32 that follows the last block,
// at the same byte, is checked by both; bytes after it are ignored by both (libdeflate reports how
// many it used). Hence libdeflate's success implies zlib's success with the same bytes.

namespace sr {

namespace {

// ---------------------------------------------------------------------------------------------
// The structure walk

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kLitlenTableBits = 10;
constexpr unsigned kDistTableBits = 8;
constexpr unsigned kPrecodeTableBits = 7;  // code-length codes are at most 7 bits long
constexpr unsigned kMaxLitlenCodes = 286;  // zlib's limits for dynamic blocks
constexpr unsigned kMaxDistCodes = 30;

// A literal/length or distance table entry: the bits to drop (the code word and, for lengths and
// distances, the extra bits) in the low 6 bits, flags above. A literal or a distance has no flag.
using Entry = std::uint16_t;
constexpr Entry kBitsMask = 0x003F;
constexpr Entry kLiteral = 0x0000;
constexpr Entry kDistance = 0x0000;
constexpr Entry kLength = 0x0100;   // a distance code follows
constexpr Entry kEnd = 0x0200;
constexpr Entry kLong = 0x0400;     // a code word longer than the table: decoded bit by bit
constexpr Entry kRefused = 0x0800;  // a code word zlib refuses
constexpr Entry kSpecial = kEnd | kLong | kRefused;

constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

enum class CodeUse { CodeLengths, Litlen, Dist };

// A canonical code: how many code words of each length, and the symbols in code order.
struct Code {
    std::array<std::uint16_t, kMaxCodeBits + 1> count{};
    std::array<std::uint16_t, 288> sorted{};
};

unsigned reverseBits(unsigned v, unsigned n) {
    unsigned r = 0;
    for (unsigned i = 0; i < n; ++i, v >>= 1) r = (r << 1) | (v & 1);
    return r;
}

Entry entryFor(CodeUse use, unsigned symbol, unsigned length) {
    switch (use) {
        case CodeUse::CodeLengths:
            return static_cast<Entry>(symbol << 8 | length);
        case CodeUse::Litlen:
            if (symbol < 256) return static_cast<Entry>(kLiteral | length);
            if (symbol == 256) return static_cast<Entry>(kEnd | length);
            if (symbol < 286) return static_cast<Entry>(kLength | (length + kLengthExtra[symbol - 257]));
            return kRefused;  // 286 and 287 (fixed-code blocks only)
        case CodeUse::Dist:
            if (symbol < 30) return static_cast<Entry>(kDistance | (length + kDistExtra[symbol]));
            return kRefused;  // 30 and 31 (fixed-code blocks only)
    }
    return kRefused;
}

// Builds the code of `n` code lengths and its lookup table of 2^tableBits entries, under the rules
// of zlib's table builder: an over-subscribed set is refused; an incomplete one is refused except a
// single one-bit literal/length or distance code, whose unused code word 1 is refused on use; an
// empty distance code refuses every use. An empty code-length or literal/length code is refused
// here (zlib fails on such a block in any case). Returns false where zlib fails.
bool buildCode(const std::uint8_t* lengths, unsigned n, CodeUse use, unsigned tableBits, Code& code, Entry* table,
               bool* complete = nullptr) {
    code.count.fill(0);
    for (unsigned i = 0; i < n; ++i) ++code.count[lengths[i]];
    unsigned max = kMaxCodeBits;
    while (max >= 1 && code.count[max] == 0) --max;
    const unsigned size = 1u << tableBits;
    std::fill_n(table, size, use == CodeUse::CodeLengths ? Entry{0} : kRefused);
    if (complete != nullptr) *complete = false;
    if (max == 0) return use == CodeUse::Dist;
    int left = 1;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
        left = 2 * left - code.count[len];
        if (left < 0) return false;  // over-subscribed
    }
    if (left > 0 && (use == CodeUse::CodeLengths || max != 1)) return false;  // incomplete
    if (complete != nullptr) *complete = left == 0;

    std::array<std::uint16_t, kMaxCodeBits + 2> offset{};
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) offset[len + 1] = offset[len] + code.count[len];
    for (unsigned sym = 0; sym < n; ++sym) {
        if (lengths[sym] != 0) code.sorted[offset[lengths[sym]]++] = static_cast<std::uint16_t>(sym);
    }
    unsigned codeword = 0, index = 0;
    for (unsigned len = 1; len <= max; ++len, codeword <<= 1) {
        for (unsigned k = 0; k < code.count[len]; ++k, ++index, ++codeword) {
            // Deflate sends code words from their first bit on: the table is indexed by them reversed.
            const unsigned reversed = reverseBits(codeword, len);
            if (len <= tableBits) {
                const Entry e = entryFor(use, code.sorted[index], len);
                for (unsigned i = reversed; i < size; i += 1u << len) table[i] = e;
            } else {
                table[reversed & (size - 1)] = kLong;
            }
        }
    }
    return true;
}

// A code word longer than the table, bit by bit; returns its table entry.
Entry decodeLong(const Code& code, CodeUse use, std::uint64_t bits) {
    int codeword = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
        codeword |= static_cast<int>(bits & 1);
        bits >>= 1;
        const int count = code.count[len];
        if (codeword - count < first) return entryFor(use, code.sorted[index + (codeword - first)], len);
        index += count;
        first = (first + count) << 1;
        codeword <<= 1;
    }
    return kRefused;  // cannot happen for a complete code
}

// Little-endian bit reader that may look up to 8 bytes past the data's end as zeros; such bits
// count as read past the end, which fails the walk when it is checked.
class BitReader {
public:
    BitReader(const std::uint8_t* begin, const std::uint8_t* end) : next_(begin), end_(end) {}

    // Afterwards at least 56 bits are buffered. False once the reader is far past the end.
    bool refill() {
        if (end_ - next_ >= 8) {
            std::uint64_t word;
            std::memcpy(&word, next_, 8);
            if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
            buffer_ |= word << count_;
            next_ += (63 - count_) >> 3;
            count_ |= 56;
            return true;
        }
        return slowRefill();
    }
    std::uint64_t bits() const { return buffer_; }
    unsigned take(unsigned n) {
        const unsigned v = static_cast<unsigned>(buffer_ & ((std::uint64_t{1} << n) - 1));
        drop(n);
        return v;
    }
    void drop(unsigned n) {
        buffer_ >>= n;
        count_ -= n;
    }

    // Goes to the next byte boundary; returns the position there, or null when bits past the end
    // were read.
    const std::uint8_t* align() {
        drop(count_ & 7);
        if (padding_ * 8 > count_) return nullptr;
        return next_ - (count_ / 8 - padding_);
    }
    void restart(const std::uint8_t* at) {
        next_ = at;
        buffer_ = 0;
        count_ = 0;
        padding_ = 0;
    }
    const std::uint8_t* end() const { return end_; }

private:
    bool slowRefill() {
        while (count_ < 56) {
            if (next_ < end_) {
                buffer_ |= std::uint64_t{*next_++} << count_;
            } else {
                ++padding_;
            }
            count_ += 8;
        }
        return padding_ <= 8;  // beyond that, bits past the end have certainly been read
    }

    const std::uint8_t* next_;
    const std::uint8_t* end_;
    std::uint64_t buffer_ = 0;
    unsigned count_ = 0;    // bits buffered; those above may hold the following bytes' bits
    unsigned padding_ = 0;  // zero bytes buffered past the end
};

struct Tables {
    std::array<Entry, 1u << kLitlenTableBits> litlen;
    std::array<Entry, 1u << kDistTableBits> dist;
    Code litlenCode;
    Code distCode;
};

const Tables& fixedTables() {
    static const Tables tables = [] {
        Tables t;
        std::uint8_t lengths[288 + 32];
        std::fill_n(lengths, 144, 8);
        std::fill_n(lengths + 144, 112, 9);
        std::fill_n(lengths + 256, 24, 7);
        std::fill_n(lengths + 280, 8, 8);
        std::fill_n(lengths + 288, 32, 5);
        buildCode(lengths, 288, CodeUse::Litlen, kLitlenTableBits, t.litlenCode, t.litlen.data());
        buildCode(lengths + 288, 32, CodeUse::Dist, kDistTableBits, t.distCode, t.dist.data());
        return t;
    }();
    return tables;
}

// The header of a dynamic block: code lengths, decoded and built as zlib does. `complete` tells
// whether both codes are complete, so that every code word of the block is one both inflaters read.
bool readDynamicTables(BitReader& in, Tables& t, bool& complete) {
    if (!in.refill()) return false;
    const unsigned nlen = in.take(5) + 257;
    const unsigned ndist = in.take(5) + 1;
    const unsigned ncode = in.take(4) + 4;
    if (nlen > kMaxLitlenCodes || ndist > kMaxDistCodes) return false;
    std::uint8_t pre[19] = {};
    for (unsigned i = 0; i < ncode; ++i) {
        if (!in.refill()) return false;
        pre[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(in.take(3));
    }
    Code preCode;
    std::array<Entry, 1u << kPrecodeTableBits> preTable;
    if (!buildCode(pre, 19, CodeUse::CodeLengths, kPrecodeTableBits, preCode, preTable.data())) return false;

    std::uint8_t lengths[kMaxLitlenCodes + kMaxDistCodes];
    const unsigned total = nlen + ndist;
    unsigned have = 0;
    while (have < total) {
        if (!in.refill()) return false;
        const Entry e = preTable[in.bits() & ((1u << kPrecodeTableBits) - 1)];
        in.drop(e & 0xFF);
        const unsigned symbol = e >> 8;
        if (symbol < 16) {
            lengths[have++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        std::uint8_t value = 0;
        unsigned copies;
        if (symbol == 16) {
            if (have == 0) return false;
            value = lengths[have - 1];
            copies = 3 + in.take(2);
        } else if (symbol == 17) {
            copies = 3 + in.take(3);
        } else {
            copies = 11 + in.take(7);
        }
        if (have + copies > total) return false;
        std::memset(lengths + have, value, copies);
        have += copies;
    }
    if (lengths[256] == 0) return false;  // no end code
    bool litlenComplete = false, distComplete = false;
    if (!buildCode(lengths, nlen, CodeUse::Litlen, kLitlenTableBits, t.litlenCode, t.litlen.data(), &litlenComplete) ||
        !buildCode(lengths + nlen, ndist, CodeUse::Dist, kDistTableBits, t.distCode, t.dist.data(), &distComplete)) {
        return false;
    }
    complete = litlenComplete && distComplete;
    return true;
}

// Decodes (and drops) the symbols of one Huffman block up to its end code.
bool walkHuffmanBlock(BitReader& reader, const Tables& t) {
    BitReader in = reader;  // a local copy stays in registers
    constexpr unsigned litMask = (1u << kLitlenTableBits) - 1;
    constexpr unsigned distMask = (1u << kDistTableBits) - 1;
    for (;;) {
        // A refill leaves at least 56 bits: two literals (15 bits each at most), or one length with
        // its distance (15 + 5 + 15 + 13 bits).
        if (!in.refill()) return false;
        Entry e = t.litlen[in.bits() & litMask];
        if (e == (e & kBitsMask)) {  // a literal
            in.drop(e);
            e = t.litlen[in.bits() & litMask];
            if (e == (e & kBitsMask)) {
                in.drop(e);
                continue;
            }
            if (!in.refill()) return false;
        }
        if ((e & kSpecial) != 0) [[unlikely]] {
            if ((e & kLong) != 0) e = decodeLong(t.litlenCode, CodeUse::Litlen, in.bits());
            if ((e & kEnd) != 0) {
                in.drop(e & kBitsMask);
                reader = in;
                return true;
            }
            if ((e & kRefused) != 0) return false;
        }
        in.drop(e & kBitsMask);
        if ((e & kLength) != 0) {
            Entry d = t.dist[in.bits() & distMask];
            if ((d & kSpecial) != 0) [[unlikely]] {
                if ((d & kLong) != 0) d = decodeLong(t.distCode, CodeUse::Dist, in.bits());
                if ((d & kRefused) != 0) return false;
            }
            in.drop(d & kBitsMask);
        }
    }
}

bool skipStoredBlock(BitReader& in) {
    const std::uint8_t* at = in.align();
    if (at == nullptr || in.end() - at < 4) return false;
    const unsigned length = at[0] | at[1] << 8;
    const unsigned check = at[2] | at[3] << 8;
    if (length != (~check & 0xFFFFu)) return false;
    at += 4;
    if (static_cast<std::size_t>(in.end() - at) < length) return false;
    in.restart(at + length);
    return true;
}

// ---------------------------------------------------------------------------------------------
// The inflaters

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

libdeflate_decompressor* fastDecompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    return decompressor.get();
}

}  // namespace

bool zlibStreamIsPlain(ByteSpan stream) {
    if (stream.size() < 2) return false;
    const unsigned cmf = stream[0], flg = stream[1];
    // zlib: header check, method 8, window of at most 32 KiB, no preset dictionary.
    if ((cmf * 256 + flg) % 31 != 0 || (cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (flg & 0x20) != 0) return false;
    BitReader in(stream.data() + 2, stream.data() + stream.size());
    Tables dynamic;
    for (;;) {
        if (!in.refill()) return false;
        const bool last = in.take(1) != 0;
        const unsigned type = in.take(2);
        bool ok = false;
        switch (type) {
            case 0:
                ok = skipStoredBlock(in);
                break;
            case 1:
                ok = walkHuffmanBlock(in, fixedTables());
                break;
            case 2: {
                bool complete = false;
                if (!readDynamicTables(in, dynamic, complete)) return false;
                // The last block's symbols need no walk when its codes are complete: every code word
                // then stands for a literal/length code below 286 or a distance code below 30.
                if (last && complete) return true;
                ok = walkHuffmanBlock(in, dynamic);
                break;
            }
            default:
                return false;  // block type 3
        }
        if (!ok) return false;
        if (last) return true;
    }
}

Result<std::size_t> inflateZlibReference(ByteSpan stream, std::span<std::uint8_t> out) {
    // Both sizes stay below 4 GiB here (a block size is a signed 32-bit count), so one call sees the
    // whole input and the whole output, as `uncompress` does.
    if (stream.size() > std::numeric_limits<uInt>::max() || out.size() > std::numeric_limits<uInt>::max()) {
        return makeError("zlib stream or its output is too large to inflate in one step", ErrorKind::Inflate);
    }
    std::uint8_t unused = 0;  // zlib wants somewhere to write even when no output is allowed
    z_stream z;
    std::memset(&z, 0, sizeof z);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    if (inflateInit(&z) != Z_OK) return makeError("zlib could not start inflating", ErrorKind::Inflate);
    z.next_out = out.empty() ? &unused : out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int status = inflate(&z, Z_FINISH);
    std::size_t produced = z.total_out;
    std::string why = z.msg != nullptr ? z.msg : "";
    bool inputLeft = z.avail_in > 0;
    inflateEnd(&z);
    switch (status) {
        case Z_STREAM_END:
            return produced;
        case Z_NEED_DICT:
            return makeError("zlib stream asks for a preset dictionary", ErrorKind::Inflate);
        case Z_BUF_ERROR:
            if (!inputLeft) return makeError("zlib stream is truncated", ErrorKind::Inflate);
            return makeError("zlib stream inflates to more than " + std::to_string(out.size()) + " bytes",
                             ErrorKind::Inflate);
        case Z_MEM_ERROR:
            return makeError("out of memory while inflating a zlib stream", ErrorKind::Inflate);
        default:
            return makeError("zlib stream is damaged: " + (why.empty() ? std::string("error ") + std::to_string(status) : why),
                             ErrorKind::Inflate);
    }
}

Result<std::size_t> inflateZlib(ByteSpan stream, std::span<std::uint8_t> out, InflatePath* path) {
    if (zlibStreamIsPlain(stream)) {
        if (libdeflate_decompressor* d = fastDecompressor()) {
            std::uint8_t unused = 0;
            std::size_t used = 0, produced = 0;
            const libdeflate_result r = libdeflate_zlib_decompress_ex(
                d, stream.data(), stream.size(), out.empty() ? &unused : out.data(), out.size(), &used, &produced);
            if (r == LIBDEFLATE_SUCCESS) {
                if (path != nullptr) *path = InflatePath::Fast;
                return produced;
            }
        }
    }
    if (path != nullptr) *path = InflatePath::Zlib;
    return inflateZlibReference(stream, out);
}

}  // namespace sr
