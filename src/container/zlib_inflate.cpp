#include "container/zlib_inflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Why the fast inflater gives zlib's outcome
// -----------------------------------------
// The outcome to match is that of `uncompress` into a buffer of out.size() bytes: success with the
// inflated bytes when the stream ends properly within that room, failure otherwise.
//
// inflateZlib takes the fast inflater's result only when it is a success; on every failure zlib
// inflates the stream afresh and its result (success or failure, with zlib's own message) is
// returned. So the outcomes can only differ if the fast inflater succeeds where zlib fails, or
// with other bytes. It succeeds only when it has read, under zlib's rules, the whole stream:
//   - the header as zlib checks it: FCHECK, method 8, CINFO at most 7, no preset dictionary (zlib
//     then asks for one, which `uncompress` turns into a failure);
//   - every block, up to the one marked last: stored blocks with LEN = ~NLEN; fixed-code blocks,
//     where the literal/length codes 286 and 287 and the distance codes 30 and 31 fail, as in zlib;
//     dynamic blocks declaring at most 286 literal/length and 30 distance codes, whose code-length
//     sequence repeats nothing before its first length and nothing past the declared count, and
//     whose three codes are built as zlib's table builder builds them: an over-subscribed set
//     fails; an incomplete set fails, except a literal/length or distance code of one one-bit code
//     word, whose unused code word 1 fails when it is read; an empty distance code fails when a
//     match reads it; a code-length code or a literal/length code without the end code fails
//     (zlib fails such a block in any case);
//   - every length and distance within the bytes made so far (one-shot: zlib has no earlier
//     window), and all content within the buffer (zlib stops with Z_BUF_ERROR; an end code or an
//     empty stored block needs no room in either);
//   - every bit from the input (a stream that ends early fails in zlib too);
//   - the Adler-32 in the four bytes behind the last block's byte boundary, checked against the
//     content. Bytes after it are ignored, as `uncompress` ignores them.
// These are the checks of zlib's inflate for a whole stream in one call, so where the fast inflater
// succeeds, zlib succeeds too, reading the same symbols with the same meaning, hence the same
// bytes. (These are exactly the places where libdeflate, which is more lenient — it accepts codes
// 286/287 and 30/31, up to 288 and 32 declared codes, one-bit codes in both code words, empty
// codes, runaway repeats — would not give zlib's outcome; see zlib_inflate_test.cpp.)

namespace sr {

namespace {

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kLitlenTableBits = 10;
constexpr unsigned kDistTableBits = 8;
constexpr unsigned kPrecodeTableBits = 7;  // code-length codes are at most 7 bits long
constexpr unsigned kMaxLitlenCodes = 286;  // zlib's limits for dynamic blocks
constexpr unsigned kMaxDistCodes = 30;

// A table entry: bits 0-7 the bits a symbol takes in all (code word and extra bits), bits 8-11
// those of its code word, bits 12-15 flags, bits 16-31 its value: a literal's byte, a length's or
// a distance's base (its extra bits are added). For the code-length code: the symbol in bits 16-31.
using Entry = std::uint32_t;
constexpr Entry kLength = 0x1000;   // a length: a distance follows
constexpr Entry kEnd = 0x2000;      // the end code
constexpr Entry kLong = 0x4000;     // a code word longer than the table: decoded bit by bit
constexpr Entry kRefused = 0x8000;  // a code word zlib refuses
constexpr Entry kSpecial = kEnd | kLong | kRefused;

constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,    65,    97,    129,
                                         193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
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
            return symbol << 16 | length;
        case CodeUse::Litlen:
            if (symbol < 256) return symbol << 16 | length << 8 | length;
            if (symbol == 256) return kEnd | length << 8 | length;
            if (symbol < 286) {
                return Entry{kLengthBase[symbol - 257]} << 16 | kLength | length << 8 |
                       (length + kLengthExtra[symbol - 257]);
            }
            return kRefused;  // 286 and 287 (fixed-code blocks only)
        case CodeUse::Dist:
            if (symbol < 30) return Entry{kDistBase[symbol]} << 16 | length << 8 | (length + kDistExtra[symbol]);
            return kRefused;  // 30 and 31 (fixed-code blocks only)
    }
    return kRefused;
}

// Builds the code of `n` code lengths and its lookup table of 2^tableBits entries, under the rules
// of zlib's table builder: an over-subscribed set is refused; an incomplete one is refused except a
// single one-bit literal/length or distance code, whose unused code word 1 is refused on use; an
// empty distance code refuses every use. An empty code-length or literal/length code is refused
// here (zlib fails on such a block in any case). Returns false where zlib fails.
bool buildCode(const std::uint8_t* lengths, unsigned n, CodeUse use, unsigned tableBits, Code& code, Entry* table) {
    code.count.fill(0);
    for (unsigned i = 0; i < n; ++i) ++code.count[lengths[i]];
    unsigned max = kMaxCodeBits;
    while (max >= 1 && code.count[max] == 0) --max;
    const unsigned size = 1u << tableBits;
    std::fill_n(table, size, use == CodeUse::CodeLengths ? Entry{0} : kRefused);
    if (max == 0) return use == CodeUse::Dist;
    int left = 1;
    for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
        left = 2 * left - code.count[len];
        if (left < 0) return false;  // over-subscribed
    }
    if (left > 0 && (use == CodeUse::CodeLengths || max != 1)) return false;  // incomplete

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

// The extra bits of a length or a distance, from the bits as they stood before its entry's.
inline std::size_t extraBits(std::uint64_t bits, Entry e) {
    return static_cast<std::size_t>((bits & ((std::uint64_t{1} << (e & 0xFF)) - 1)) >> ((e >> 8) & 0xF));
}

// Little-endian bit reader that may look up to 8 bytes past the data's end as zeros; such bits
// count as read past the end, which fails the inflation when it is checked.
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

// The header of a dynamic block: code lengths, decoded and built as zlib does.
bool readDynamicTables(BitReader& in, Tables& t) {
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
        const unsigned symbol = e >> 16;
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
    return buildCode(lengths, nlen, CodeUse::Litlen, kLitlenTableBits, t.litlenCode, t.litlen.data()) &&
           buildCode(lengths + nlen, ndist, CodeUse::Dist, kDistTableBits, t.distCode, t.dist.data());
}

// Copies `length` bytes from `distance` back (distance <= bytes made, length <= room). With 16
// (or 8) bytes to spare behind the match, it copies in steps of 16 (or 8), past the match's end.
inline void copyMatch(std::uint8_t* out, std::size_t distance, std::size_t length, std::size_t room) {
    const std::uint8_t* from = out - distance;
#if defined(__SSE2__)
    if (room >= length + 16) {
        if (distance >= 16) {
            for (std::size_t i = 0; i < length; i += 16) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
            }
            return;
        }
        if (distance == 1) {
            const __m128i v = _mm_set1_epi8(static_cast<char>(*from));
            for (std::size_t i = 0; i < length; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
            return;
        }
    }
#endif
    if (room >= length + 8 && distance >= 8) {
        // Each step reads only bytes made before it: 8 or more back.
        for (std::size_t i = 0; i < length; i += 8) {
            std::uint64_t v;
            std::memcpy(&v, from + i, 8);
            std::memcpy(out + i, &v, 8);
        }
        return;
    }
    for (std::size_t i = 0; i < length; ++i) out[i] = from[i];
}

// Inflates one Huffman block up to its end code into [out, end); `begin` is the first byte made.
bool inflateHuffmanBlock(BitReader& reader, const Tables& t, std::uint8_t* begin, std::uint8_t*& outAt,
                         std::uint8_t* end) {
    BitReader in = reader;  // a local copy stays in registers
    std::uint8_t* out = outAt;
    constexpr unsigned litMask = (1u << kLitlenTableBits) - 1;
    constexpr unsigned distMask = (1u << kDistTableBits) - 1;
    // Each round starts with at least 56 bits buffered: three literals (15 bits each at most), or a
    // length with its distance (15 + 5 + 15 + 13 bits). The next round's entry is looked up before
    // a match is copied.
    if (!in.refill()) return false;
    Entry e = t.litlen[in.bits() & litMask];
    for (;;) {
        if ((e & (kSpecial | kLength)) == 0) {
            if (out == end) return false;
            *out++ = static_cast<std::uint8_t>(e >> 16);
            in.drop(e & 0xFF);
            e = t.litlen[in.bits() & litMask];
            if ((e & (kSpecial | kLength)) == 0) {
                if (out == end) return false;
                *out++ = static_cast<std::uint8_t>(e >> 16);
                in.drop(e & 0xFF);
                e = t.litlen[in.bits() & litMask];
                if ((e & (kSpecial | kLength)) == 0) {  // a third: 26 bits are still buffered
                    if (out == end) return false;
                    *out++ = static_cast<std::uint8_t>(e >> 16);
                    in.drop(e & 0xFF);
                    if (!in.refill()) return false;
                    e = t.litlen[in.bits() & litMask];
                    continue;
                }
            }
            if (!in.refill()) return false;
        }
        if ((e & kSpecial) != 0) [[unlikely]] {
            if ((e & kLong) != 0) e = decodeLong(t.litlenCode, CodeUse::Litlen, in.bits());
            if ((e & kEnd) != 0) {
                in.drop(e & 0xFF);
                reader = in;
                outAt = out;
                return true;
            }
            if ((e & kRefused) != 0) return false;
            if ((e & kLength) == 0) {
                if (out == end) return false;
                *out++ = static_cast<std::uint8_t>(e >> 16);
                in.drop(e & 0xFF);
                if (!in.refill()) return false;
                e = t.litlen[in.bits() & litMask];
                continue;
            }
        }
        const std::uint64_t lengthBits = in.bits();
        in.drop(e & 0xFF);
        const std::size_t length = (e >> 16) + extraBits(lengthBits, e);
        Entry d = t.dist[in.bits() & distMask];
        if ((d & kSpecial) != 0) [[unlikely]] {
            if ((d & kLong) != 0) d = decodeLong(t.distCode, CodeUse::Dist, in.bits());
            if ((d & kRefused) != 0) return false;
        }
        const std::uint64_t distBits = in.bits();
        in.drop(d & 0xFF);
        const std::size_t distance = (d >> 16) + extraBits(distBits, d);
        if (!in.refill()) return false;
        e = t.litlen[in.bits() & litMask];
        const std::size_t room = static_cast<std::size_t>(end - out);
        if (distance > static_cast<std::size_t>(out - begin) || length > room) return false;
        copyMatch(out, distance, length, room);
        out += length;
    }
}

bool copyStoredBlock(BitReader& in, std::uint8_t*& out, std::uint8_t* end) {
    const std::uint8_t* at = in.align();
    if (at == nullptr || in.end() - at < 4) return false;
    const unsigned length = at[0] | at[1] << 8;
    const unsigned check = at[2] | at[3] << 8;
    if (length != (~check & 0xFFFFu)) return false;
    at += 4;
    if (static_cast<std::size_t>(in.end() - at) < length || static_cast<std::size_t>(end - out) < length) return false;
    std::memcpy(out, at, length);
    out += length;
    in.restart(at + length);
    return true;
}

// The fast inflater: the number of bytes made, or -1 where zlib has to decide.
std::ptrdiff_t inflateFast(ByteSpan stream, std::span<std::uint8_t> buffer) {
    if (stream.size() < 2 || buffer.empty()) return -1;
    const unsigned cmf = stream[0], flg = stream[1];
    // zlib: header check, method 8, window of at most 32 KiB, no preset dictionary.
    if ((cmf * 256 + flg) % 31 != 0 || (cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (flg & 0x20) != 0) return -1;
    BitReader in(stream.data() + 2, stream.data() + stream.size());
    Tables dynamic;
    std::uint8_t* const begin = buffer.data();
    std::uint8_t* const end = begin + buffer.size();
    std::uint8_t* out = begin;
    for (bool last = false; !last;) {
        if (!in.refill()) return -1;
        last = in.take(1) != 0;
        bool ok = false;
        switch (in.take(2)) {
            case 0:
                ok = copyStoredBlock(in, out, end);
                break;
            case 1:
                ok = inflateHuffmanBlock(in, fixedTables(), begin, out, end);
                break;
            case 2:
                ok = readDynamicTables(in, dynamic) && inflateHuffmanBlock(in, dynamic, begin, out, end);
                break;
            default:
                return -1;  // block type 3
        }
        if (!ok) return -1;
    }
    const std::uint8_t* at = in.align();
    if (at == nullptr || in.end() - at < 4) return -1;
    const std::uint32_t want = std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
    const std::size_t made = static_cast<std::size_t>(out - begin);
    if (libdeflate_adler32(1, begin, made) != want) return -1;
    return static_cast<std::ptrdiff_t>(made);
}

}  // namespace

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
    const std::ptrdiff_t made = inflateFast(stream, out);
    if (made >= 0) {
        if (path != nullptr) *path = InflatePath::Fast;
        return static_cast<std::size_t>(made);
    }
    if (path != nullptr) *path = InflatePath::Zlib;
    return inflateZlibReference(stream, out);
}

}  // namespace sr
