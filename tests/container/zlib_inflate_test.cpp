/*
 * Holds inflateZlib to the outcome of zlib's uncompress for the same stream and the same room:
 * success or failure, size and bytes, and in many cases also which inflater decided. The streams
 * come from zlib's own deflate over the samples of contents(), from cut and bit-flipped copies of
 * those, and from blocks written bit by bit. A stream made by hand goes from BitWriter through the
 * block helpers and zlibWrap into the table of craftedStreams, which also records what zlib and
 * libdeflate should say. Nearly every check ends in expectSameAsUncompress, so zlib itself is the
 * reference and few expected bytes are spelled out. The random generators have fixed seeds and are
 * drawn from in order, so a new draw in the middle changes all data after it.
 */
#include "container/zlib_inflate.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace sr {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What zlib's `uncompress` gives for `stream` into `room` bytes (room >= 1).
std::optional<Bytes> uncompressInto(const Bytes& stream, std::size_t room) {
    Bytes out(room);
    // `size` goes in as the room and comes back as the number of bytes written, hence the resize
    // afterwards. Every failure, be it bad data, a cut stream or too little room, becomes nullopt,
    // so callers compare only whether zlib succeeded, not why it failed.
    uLongf size = static_cast<uLongf>(room);
    if (uncompress(out.data(), &size, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) return std::nullopt;
    out.resize(size);
    return out;
}

// Checks that inflateZlib gives zlib's outcome; returns the inflater that decided.
InflatePath expectSameAsUncompress(const Bytes& stream, std::size_t room) {
    const std::optional<Bytes> expected = uncompressInto(stream, room);
    Bytes out(room);
    // Starting from Zlib means that a path which inflateZlib left unset would fail the tests that
    // expect Fast, rather than pass them by accident.
    InflatePath path = InflatePath::Zlib;
    const Result<std::size_t> got = inflateZlib(stream, out, &path);
    EXPECT_EQ(got.ok(), expected.has_value()) << (got.ok() ? "inflated where zlib fails" : got.error().message);
    if (got.ok() && expected) {
        EXPECT_EQ(*got, expected->size());
        // The comparison runs over zlib's size, which is at most `room`, so it stays inside `out`
        // even when the sizes differ. Whatever lies in `out` behind the content is not compared.
        EXPECT_TRUE(std::equal(expected->begin(), expected->end(), out.begin())) << "other bytes than zlib's";
    }
    if (!got.ok()) {
        EXPECT_EQ(got.error().kind, ErrorKind::Inflate);
    }
    // The checks above are EXPECT and not ASSERT because a fatal assertion can only return from a
    // void function, and the callers need the path.
    return path;
}

// windowBits of 9 to 15 make deflate write the zlib header and the Adler-32 itself, so these
// streams need no zlibWrap.
Bytes deflateWith(const Bytes& data, int level, int strategy, int windowBits = 15, int memLevel = 8) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, memLevel, strategy), Z_OK);
    // deflateBound is asked after deflateInit2, since the bound depends on the level, window and
    // memory settings. The buffer must hold the whole stream because deflate is called just once,
    // and with Z_FINISH it returns Z_STREAM_END only if everything fitted.
    Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
    // zlib declares next_in without const unless ZLIB_CONST is defined; deflate only reads from
    // it.
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Sample contents: the inflater's tables see short and long codes, literals, near and far matches.
std::vector<std::pair<std::string, Bytes>> contents() {
    std::mt19937 rng(7);
    std::vector<std::pair<std::string, Bytes>> all;
    all.emplace_back("empty", Bytes{});
    all.emplace_back("one byte", Bytes{0x5A});
    Bytes text;
    const std::string words[] = {"frame ", "block ", "cursor ", "window ", "the ", "a ", "picture ", "\n"};
    while (text.size() < 20000) {
        // The 8 has to match the number of entries in `words`. The text may pass 20000 bytes by up
        // to 7, as the longest word has 8.
        const std::string& w = words[rng() % 8];
        text.insert(text.end(), w.begin(), w.end());
    }
    all.emplace_back("text", text);
    Bytes noise(5000);
    // Random bytes do not get smaller by coding, so deflate normally falls back on stored blocks
    // here even at high levels.
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    all.emplace_back("noise", noise);
    // Byte values of very unequal frequency: codes of up to 15 bits.
    Bytes skewed(60000);
    std::geometric_distribution<int> geometric(0.35);
    // Each value is 0.65 times as likely as the one before it: about 35% zeros, 23% ones, 15% twos
    // and so on. The cap at 255 keeps the rare large draws inside a byte.
    for (auto& b : skewed) b = static_cast<std::uint8_t>(std::min(geometric(rng), 255));
    all.emplace_back("skewed", skewed);
    // Run-length coded 16-bit rows: words 0, 0, count, value between literal stretches, rows
    // repeating at long distances.
    Bytes rows;
    Bytes row;
    for (int x = 0; x < 900; ++x) {
        // Of every 97 words the first 60 are 0xFFFF and the other 37 random, and the generator is
        // drawn from only for the random ones. With 900 words and five 8-byte run markers (x = 0,
        // 211, 422, 633, 844) a row has 1840 bytes.
        std::uint16_t v = static_cast<std::uint16_t>(x % 97 < 60 ? 0xFFFF : rng());
        row.push_back(static_cast<std::uint8_t>(v));
        row.push_back(static_cast<std::uint8_t>(v >> 8));
        if (x % 211 == 0) {
            const std::uint8_t run[] = {0, 0, 0, 0, 0x20, 0x01, 0x1F, 0xF8};
            row.insert(row.end(), run, run + 8);
        }
    }
    for (int y = 0; y < 120; ++y) {
        rows.insert(rows.end(), row.begin(), row.end());
        // One byte changes after each copy and stays changed, so a row equals the one before it
        // except in one place. Matches then reach back 1840 bytes and break at the changed byte.
        // With window bits 9 the previous row is out of reach, as that window has only 512 bytes.
        row[static_cast<std::size_t>(rng() % row.size())] ^= 0x55;
    }
    all.emplace_back("rows", rows);
    // Stretches repeating with periods of 1 to 20 bytes: matches at every short distance.
    Bytes periodic;
    for (int period = 1; period <= 20; ++period) {
        Bytes pattern(static_cast<std::size_t>(period));
        for (auto& b : pattern) b = static_cast<std::uint8_t>(rng());
        // 3 to 702 bytes of each pattern, so the short runs may not even complete one period. The
        // random byte pushed after the run separates it from the next.
        const std::size_t length = 3 + rng() % 700;
        for (std::size_t i = 0; i < length; ++i) periodic.push_back(pattern[i % pattern.size()]);
        periodic.push_back(static_cast<std::uint8_t>(rng()));
    }
    all.emplace_back("periodic", periodic);
    return all;
}

TEST(ZlibInflate, ValidStreamsOfEveryLevelAndStrategyInflateLikeUncompressOnTheFastPath) {
    struct Setting {
        int level, strategy, windowBits, memLevel;
    };
    std::vector<Setting> settings;
    for (int level = 0; level <= 9; ++level) settings.push_back({level, Z_DEFAULT_STRATEGY, 15, 8});
    // The strategies are tried at level 6 only. Z_HUFFMAN_ONLY gives blocks without matches, Z_RLE
    // only matches at distance 1, and Z_FIXED keeps deflate from writing dynamic blocks.
    for (int strategy : {Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) settings.push_back({6, strategy, 15, 8});
    settings.push_back({9, Z_DEFAULT_STRATEGY, 9, 8});   // small window (CINFO 1)
    settings.push_back({6, Z_DEFAULT_STRATEGY, 15, 1});  // many small blocks
    settings.push_back({1, Z_FIXED, 12, 2});
    for (const auto& [name, data] : contents()) {
        for (const Setting& s : settings) {
            SCOPED_TRACE(name + ", level " + std::to_string(s.level) + ", strategy " + std::to_string(s.strategy) +
                         ", window bits " + std::to_string(s.windowBits) + ", memLevel " + std::to_string(s.memLevel));
            const Bytes stream = deflateWith(data, s.level, s.strategy, s.windowBits, s.memLevel);
            // Room for E + 1 bytes as frame blocks have, and exactly the content.
            EXPECT_EQ(expectSameAsUncompress(stream, data.size() + 1), InflatePath::Fast);
            // The maximum keeps the room at 1 or more for the empty sample, as uncompressInto
            // requires.
            EXPECT_EQ(expectSameAsUncompress(stream, std::max<std::size_t>(data.size(), 1)), InflatePath::Fast);
            // Samples of 0 or 1 byte are left out because the room would be 0 or less. The path is
            // not checked: for a stream that does not fit, only the same failure as zlib's
            // matters.
            if (data.size() >= 2) expectSameAsUncompress(stream, data.size() - 1);  // one byte too small
            Bytes trailing = stream;
            // uncompress stops at the end of the zlib stream and ignores what follows the
            // Adler-32, so these five bytes must neither cause a failure nor push the stream off
            // the fast path.
            trailing.insert(trailing.end(), {0xDE, 0xAD, 0xBE, 0xEF, 0x00});
            EXPECT_EQ(expectSameAsUncompress(trailing, data.size() + 2), InflatePath::Fast);
        }
    }
}

TEST(ZlibInflate, EveryPrefixOfSmallStreamsFailsOrSucceedsAsUncompress) {
    for (const auto& [name, data] : contents()) {
        // Leaves out "skewed" (60000 bytes) and "rows" (220800 bytes), whose many inflations would
        // take long.
        if (data.size() > 30000) continue;
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
            const Bytes stream = deflateWith(data, 9, strategy);
            // Streams of up to 600 bytes are cut at every length, longer ones at about 300
            // lengths: 5000 bytes give a step of 16 and 313 prefixes. The loop begins with the
            // empty stream and stops short of the whole one, which the test above covers.
            const std::size_t step = stream.size() > 600 ? stream.size() / 300 : 1;
            for (std::size_t n = 0; n < stream.size(); n += step) {
                SCOPED_TRACE(name + ", first " + std::to_string(n) + " of " + std::to_string(stream.size()) + " bytes");
                expectSameAsUncompress(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(n)),
                                       data.size() + 1);
            }
        }
    }
    const Bytes stored = deflateWith(Bytes{1, 2, 3}, 0, Z_DEFAULT_STRATEGY);
    // Here the whole stream is included. The cuts fall into the zlib header, the block header with
    // its two length fields, the three data bytes and the Adler-32 in turn.
    for (std::size_t n = 0; n <= stored.size(); ++n) {
        SCOPED_TRACE("stored, first " + std::to_string(n) + " bytes");
        expectSameAsUncompress(Bytes(stored.begin(), stored.begin() + static_cast<std::ptrdiff_t>(n)), 4);
    }
}

TEST(ZlibInflate, DamagedStreamsFailOrSucceedAsUncompress) {
    std::mt19937 rng(99);
    for (const auto& [name, data] : contents()) {
        for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY, Z_RLE}) {
            const Bytes stream = deflateWith(data, 6, strategy);
            for (int trial = 0; trial < 60; ++trial) {
                Bytes damaged = stream;
                const int flips = 1 + static_cast<int>(rng() % 3);
                for (int f = 0; f < flips; ++f) {
                    // The bit is drawn from the whole stream, header and Adler-32 included; bit
                    // 19, for example, is byte 2 with mask 8. The same bit can be drawn twice and
                    // so be restored, which does no harm because the check does not assume that a
                    // damaged stream fails.
                    const std::size_t bit = rng() % (damaged.size() * 8);
                    damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
                }
                SCOPED_TRACE(name + ", strategy " + std::to_string(strategy) + ", trial " + std::to_string(trial));
                expectSameAsUncompress(damaged, data.size() + 1);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Streams made by hand, bit by bit.

class BitWriter {
public:
    // Numbers go out from the lowest bit on and fill each byte from its lowest bit, as deflate
    // wants for header fields and extra bits. bits(1, 1) and then bits(2, 2) give the byte 5. A
    // `value` wider than `count` loses its upper bits.
    void bits(std::uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) bit((value >> i) & 1);
    }
    // A Huffman code word goes out from its first (most significant) bit on.
    void code(std::uint32_t codeword, unsigned length) {
        // The reverse of the order in bits(): code(6, 3) sends 1, 1, 0 and gives the byte 3 in an
        // empty writer, where bits(6, 3) would give 6.
        for (unsigned i = length; i-- > 0;) bit((codeword >> i) & 1);
    }
    // Nothing is written: the unused bits of the last byte are already zero, and the next bit()
    // opens a new byte. On a byte boundary the call changes nothing.
    void align() { used_ = 0; }
    // Ignores `used_`, so align() has to come first. Otherwise the next bit() would be put into
    // the byte appended here.
    void byte(std::uint8_t b) { bytes_.push_back(b); }
    const Bytes& bytes() const { return bytes_; }

private:
    void bit(unsigned b) {
        // A byte is added only when its first bit arrives, so bytes() has no empty byte at its
        // end. `used_` is 0 both after a full byte and after align().
        if (used_ == 0) bytes_.push_back(0);
        bytes_.back() |= static_cast<std::uint8_t>(b << used_);
        used_ = (used_ + 1) % 8;
    }
    Bytes bytes_;
    unsigned used_ = 0;
};

// Canonical code words for code lengths.
std::vector<std::uint32_t> canonical(const std::vector<std::uint8_t>& lengths) {
    // Lengths have to be 0 to 15, the range of this array. Whether they form a complete code is
    // not checked, as some streams need incomplete or over-subscribed ones.
    unsigned count[16] = {};
    for (std::uint8_t l : lengths) ++count[l];
    // Symbols of length 0 have no code word; counting them would move the first code of length 1.
    count[0] = 0;
    std::uint32_t next[16] = {};
    std::uint32_t code = 0;
    for (unsigned len = 1; len < 16; ++len) {
        // The first code word of a length follows the last one of the length before, with a zero
        // bit appended. Lengths {2, 1, 3, 3} start length 1 at 0, length 2 at (0 + 1) * 2 = 2 and
        // length 3 at (2 + 1) * 2 = 6, so the four symbols get 10, 0, 110 and 111.
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    std::vector<std::uint32_t> codes(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        // Within a length the words are handed out in symbol order. Unused symbols keep the word
        // 0, which means nothing without a length.
        if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
    }
    return codes;
}

// A Huffman block's codes, for writing symbols.
struct BlockCodes {
    // Lengths and code words are both indexed by symbol and have to stay in step.
    std::vector<std::uint8_t> litlenLengths, distLengths;
    std::vector<std::uint32_t> litlen, dist;
    // Writes any symbol of this code, so also the end code 256 and the length codes from 257 on;
    // extra bits are left to the caller. A symbol past the declared ones throws, but one of length
    // 0 silently writes no bits.
    void literal(BitWriter& w, unsigned symbol) const { w.code(litlen.at(symbol), litlenLengths.at(symbol)); }
    void distance(BitWriter& w, unsigned symbol) const { w.code(dist.at(symbol), distLengths.at(symbol)); }
};

BlockCodes fixedCodes() {
    BlockCodes c;
    // All 288 and 32 symbols get lengths, although deflate gives no meaning to 286, 287 and the
    // distance codes 30 and 31. Their words are needed to make the codes complete, and the tests
    // below write them on purpose.
    c.litlenLengths.assign(288, 8);
    std::fill(c.litlenLengths.begin() + 144, c.litlenLengths.begin() + 256, 9);
    std::fill(c.litlenLengths.begin() + 256, c.litlenLengths.begin() + 280, 7);
    c.distLengths.assign(32, 5);
    c.litlen = canonical(c.litlenLengths);
    c.dist = canonical(c.distLengths);
    return c;
}

// The order in which a dynamic header sends the lengths of its code-length code. Lengths at the
// end of this order can be left out when they are zero.
constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A dynamic block header: HLIT, HDIST, the code-length code (`pre`, by symbol), then the given
// code-length symbols with their extra bits.
void dynamicHeader(BitWriter& w, bool last, unsigned nlen, unsigned ndist, const std::array<std::uint8_t, 19>& pre,
                   const std::vector<std::pair<unsigned, unsigned>>& sequence) {
    w.bits(last ? 1 : 0, 1);
    w.bits(2, 2);
    // The five-bit fields hold 257 to 288 literal/length codes and 1 to 32 distance codes, more
    // than the 286 and 30 that deflate uses. Values outside these ranges would wrap.
    w.bits(nlen - 257, 5);
    w.bits(ndist - 1, 5);
    // Trailing zero lengths are dropped, but at least four must be sent. If only symbol 9 has a
    // length, it stands seventh in kOrder, so 7 lengths go out and the field holds 3.
    unsigned ncode = 19;
    while (ncode > 4 && pre[kOrder[ncode - 1]] == 0) --ncode;
    w.bits(ncode - 4, 4);
    for (unsigned i = 0; i < ncode; ++i) w.bits(pre[kOrder[i]], 3);
    const std::vector<std::uint8_t> preLengths(pre.begin(), pre.end());
    const std::vector<std::uint32_t> preCodes = canonical(preLengths);
    // The sequence covers the literal/length lengths and then the distance lengths without a gap.
    // It is not checked against nlen + ndist, which lets the tests send too many or too few. The
    // extra bits count from the smallest repeat, so {18, 0} is a run of 11 zeros.
    for (auto [symbol, extra] : sequence) {
        w.code(preCodes[symbol], pre[symbol]);
        if (symbol == 16) w.bits(extra, 2);
        if (symbol == 17) w.bits(extra, 3);
        if (symbol == 18) w.bits(extra, 7);
    }
}

// The lengths written one by one with a code-length code of 4 bits for 0 .. 15.
BlockCodes dynamicBlock(BitWriter& w, bool last, std::vector<std::uint8_t> litlenLengths,
                        std::vector<std::uint8_t> distLengths) {
    std::array<std::uint8_t, 19> pre{};
    // Sixteen codes of 4 bits are a complete code in which each word equals its symbol, so every
    // length goes out as a plain 4-bit number and no repeats are used.
    std::fill_n(pre.begin(), 16, 4);
    std::vector<std::pair<unsigned, unsigned>> sequence;
    for (std::uint8_t l : litlenLengths) sequence.emplace_back(l, 0);
    for (std::uint8_t l : distLengths) sequence.emplace_back(l, 0);
    // The sizes are the declared counts, so they must be 257 to 288 and 1 to 32, and they are read
    // before the vectors are moved into the result. The caller still has to write the symbols and
    // the end code.
    dynamicHeader(w, last, static_cast<unsigned>(litlenLengths.size()), static_cast<unsigned>(distLengths.size()), pre,
                  sequence);
    BlockCodes c;
    c.litlenLengths = std::move(litlenLengths);
    c.distLengths = std::move(distLengths);
    c.litlen = canonical(c.litlenLengths);
    c.dist = canonical(c.distLengths);
    return c;
}

// Complete literal/length lengths for n codes (257 .. 288): 512 - n codes of 8 bits, the others
// of 9 ('q' has 8 bits, the end code and the length codes 9).
std::vector<std::uint8_t> completeLitlen(unsigned n) {
    std::vector<std::uint8_t> lengths(n, 9);
    // For n = 286 this gives 226 codes of 8 bits and 60 of 9: 452/512 + 60/512 = 1.
    std::fill_n(lengths.begin(), 512 - n, 8);
    return lengths;
}

// Complete distance lengths for n codes (16 .. 32): 32 - n codes of 4 bits, the others of 5.
std::vector<std::uint8_t> completeDist(unsigned n) {
    std::vector<std::uint8_t> lengths(n, 5);
    // For n = 30 this gives 2 codes of 4 bits and 28 of 5: 4/32 + 28/32 = 1. Below 16 the fill
    // would run past the vector.
    std::fill_n(lengths.begin(), 32 - n, 4);
    return lengths;
}

// The zlib wrapper around deflate data: header 78 01 (or `header`), the data, and the Adler-32 of
// what libdeflate makes of the data, so that the stream is whole in libdeflate's eyes.
Bytes zlibWrap(const Bytes& deflate, std::array<std::uint8_t, 2> header = {0x78, 0x01}) {
    Bytes out{header[0], header[1]};
    out.insert(out.end(), deflate.begin(), deflate.end());
    // 131072 bytes are enough for the largest content here: 51601 bytes from a long run, a final
    // match, and 348 bytes from a leading block.
    std::vector<std::uint8_t> content(1 << 17);
    std::size_t produced = 0;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    // Passing `produced` lets the call succeed with less content than room; with a null pointer
    // libdeflate demands that the buffer be filled exactly.
    if (libdeflate_deflate_decompress(d, deflate.data(), deflate.size(), content.data(), content.size(), &produced) !=
        LIBDEFLATE_SUCCESS) {
        // Data that libdeflate refuses gets the Adler-32 of no bytes, which is 1. Such a stream
        // can't be valid for zlib either unless it is empty, so its table entry must expect
        // failure from both.
        produced = 0;
    }
    libdeflate_free_decompressor(d);
    const uLong adler = adler32(adler32(0, nullptr, 0), content.data(), static_cast<uInt>(produced));
    // The zlib format stores the checksum with its highest byte first.
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(adler >> shift));
    return out;
}

bool libdeflateAccepts(const Bytes& stream) {
    std::vector<std::uint8_t> content(1 << 17);
    std::size_t produced = 0;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    const bool ok = libdeflate_zlib_decompress(d, stream.data(), stream.size(), content.data(), content.size(),
                                               &produced) == LIBDEFLATE_SUCCESS;
    libdeflate_free_decompressor(d);
    return ok;
}

// A fixed-code block: 'x', then `matches` copies of 258 bytes at distance 1.
void fixedPrelude(BitWriter& w, const BlockCodes& c, int matches) {
    // Writes neither block header nor end code. Length code 285 means 258 bytes without extra bits
    // and distance code 0 means distance 1, so the output is a run of 'x' of 1 + 258 * matches
    // bytes, 775 for three matches.
    c.literal(w, 'x');
    for (int i = 0; i < matches; ++i) {
        c.literal(w, 285);
        c.distance(w, 0);
    }
}

// A block that is not the last, with code words of every length from 1 to 15 bits in both codes:
// a walk over it has to find the next block bit-exactly.
void leadingBlock(BitWriter& w) {
    std::vector<std::uint8_t> litlen(286, 0), dist(16, 0);
    // Lengths 1 to 14 for 'a' to 'n' leave 1/2^14 of the code space, which the end code and length
    // code 257 share with 15 bits each. The distance code is filled in the same way by its 16
    // codes.
    for (unsigned i = 0; i < 14; ++i) litlen['a' + i] = static_cast<std::uint8_t>(i + 1);
    litlen[256] = 15;
    litlen[257] = 15;
    for (unsigned i = 0; i < 14; ++i) dist[i] = static_cast<std::uint8_t>(i + 1);
    dist[14] = 15;
    dist[15] = 15;
    const BlockCodes c = dynamicBlock(w, false, litlen, dist);
    // 5 and 14 have no common factor, so the index passes through all 14 letters before it
    // repeats. The 300 bytes also give the matches below enough to refer back to.
    for (unsigned i = 0; i < 300; ++i) c.literal(w, 'a' + (i * 5) % 14);
    constexpr std::uint8_t distExtra[16] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};
    for (unsigned code = 0; code < 16; ++code) {
        c.literal(w, 257);
        c.distance(w, code);
        // Only the low distExtra[code] bits of `code` are sent. The farthest distance is that of
        // code 15, 193 + 15 = 208, which is within the literals already written.
        w.bits(code, distExtra[code]);
    }
    // Nothing is aligned after the end code, so the next block may begin in the middle of a byte.
    c.literal(w, 256);
}

// The two verdicts are written down by hand and not computed, so the test also notices when zlib
// or libdeflate judges a stream differently than the table says.
struct Crafted {
    std::string name;
    Bytes stream;
    bool zlibAccepts;      // the outcome zlib gives
    bool libdeflateAccepts;
};

BitWriter startStream(bool behindAnotherBlock) {
    BitWriter w;
    if (behindAnotherBlock) leadingBlock(w);
    return w;
}

// The streams, alone or behind a leading block.
std::vector<Crafted> craftedStreams(bool behindAnotherBlock) {
    std::vector<Crafted> all;
    const BlockCodes fixed = fixedCodes();
    auto fixedStream = [&](const std::string& name, auto body, bool zlibOk, bool libdeflateOk) {
        // `body` writes only symbols: the header bits for a last block of type 1 come before it
        // and the end code after it. The writer may already stand inside a byte, so a body must
        // not assume alignment.
        BitWriter w = startStream(behindAnotherBlock);
        w.bits(1, 1);
        w.bits(1, 2);
        body(w);
        fixed.literal(w, 256);
        all.push_back({name, zlibWrap(w.bytes()), zlibOk, libdeflateOk});
    };
    fixedStream("fixed block, plain", [&](BitWriter& w) { fixedPrelude(w, fixed, 3); }, true, true);
    fixedStream("fixed block, literal/length code 286", [&](BitWriter& w) {
        fixedPrelude(w, fixed, 1);
        fixed.literal(w, 286);
        fixed.distance(w, 0);
    }, false, true);
    fixedStream("fixed block, literal/length code 287", [&](BitWriter& w) {
        fixedPrelude(w, fixed, 1);
        fixed.literal(w, 287);
        fixed.distance(w, 0);
    }, false, true);
    for (unsigned code : {30u, 31u}) {
        fixedStream("fixed block, distance code " + std::to_string(code), [&](BitWriter& w) {
            fixedPrelude(w, fixed, 200);  // 51601 bytes: far enough back for either
            fixed.literal(w, 257);
            fixed.distance(w, code);
            // The 14 zero bits continue the pattern of deflate's extra bits, of which codes 28 and
            // 29 have 13. The fixed end code is seven zero bits, so a reader that takes fewer
            // extra bits still meets it next.
            w.bits(0, 14);
        }, false, true);
    }
    fixedStream("fixed block, distance farther back than the output", [&](BitWriter& w) {
        fixed.literal(w, 'a');
        fixed.literal(w, 257);
        // The output holds 1 byte at this point, or 349 behind a leading block, so the distance is
        // too large in both cases.
        fixed.distance(w, 29);  // 24577 at least
        w.bits(0, 13);
    }, false, false);

    // Dynamic blocks. A literal, a match at distance 1, the end code.
    auto dynamicStream = [&](const std::string& name, std::vector<std::uint8_t> litlen, std::vector<std::uint8_t> dist,
                             auto body, bool zlibOk, bool libdeflateOk) {
        BitWriter w = startStream(behindAnotherBlock);
        const BlockCodes c = dynamicBlock(w, true, std::move(litlen), std::move(dist));
        body(w, c);
        // When the block gives symbol 256 no length, this writes nothing, which is what the stream
        // without an end code relies on.
        c.literal(w, 256);
        all.push_back({name, zlibWrap(w.bytes()), zlibOk, libdeflateOk});
    };
    auto literalAndMatch = [](unsigned lengthCode, unsigned distCode) {
        // The captures are by value because the returned lambda outlives the arguments. 'q' comes
        // first so that distance 1 has a byte to copy. No extra bits are written, so only codes
        // that need none fit here.
        return [=](BitWriter& w, const BlockCodes& c) {
            c.literal(w, 'q');
            c.literal(w, lengthCode);
            c.distance(w, distCode);
        };
    };
    dynamicStream("dynamic block, plain", completeLitlen(286), completeDist(30), literalAndMatch(257, 0), true, true);
    dynamicStream("dynamic block, 287 literal/length codes, 286 used", completeLitlen(287), completeDist(30),
                  literalAndMatch(286, 0), false, true);
    // zlib refuses more than 286 literal/length codes by the declared count alone, so the stream
    // fails although its symbols are all ordinary ones. The entry with 32 distance codes does the
    // same for zlib's limit of 30.
    dynamicStream("dynamic block, 288 literal/length codes, none past 285 used", completeLitlen(288), completeDist(30),
                  literalAndMatch(257, 0), false, true);
    {
        // 31 and 32 distance codes, code 30 used at distance 32769 after 51601 bytes.
        auto far = [](unsigned distCode) {
            return [=](BitWriter& w, const BlockCodes& c) {
                c.literal(w, 'z');
                for (int i = 0; i < 200; ++i) {
                    c.literal(w, 285);
                    c.distance(w, 0);
                }
                c.literal(w, 257);
                c.distance(w, distCode);
                w.bits(0, 14);
            };
        };
        dynamicStream("dynamic block, 31 distance codes, 30 used", completeLitlen(286), completeDist(31), far(30), false,
                      false);
        dynamicStream("dynamic block, 32 distance codes, none past 29 used", completeLitlen(286), completeDist(32),
                      literalAndMatch(257, 0), false, true);
    }
    {
        std::vector<std::uint8_t> single(30, 0);
        // Deflate allows this one incomplete distance code. Code word 0 is the symbol, while word
        // 1 belongs to none, so the second stream has to write it as a raw bit.
        single[0] = 1;  // one distance code of one bit
        dynamicStream("dynamic block, single one-bit distance code, code word 0", completeLitlen(286), single,
                      literalAndMatch(257, 0), true, true);
        dynamicStream("dynamic block, single one-bit distance code, code word 1", completeLitlen(286), single,
                      [](BitWriter& w, const BlockCodes& c) {
                          c.literal(w, 'q');
                          c.literal(w, 257);
                          w.code(1, 1);
                      }, false, true);
        dynamicStream("dynamic block, single distance code of two bits", completeLitlen(286),
                      std::vector<std::uint8_t>{2}, literalAndMatch(257, 0), false, false);
        dynamicStream("dynamic block, empty distance code, literals only", completeLitlen(286),
                      std::vector<std::uint8_t>(30, 0), [](BitWriter& w, const BlockCodes& c) { c.literal(w, 'q'); },
                      true, true);
        dynamicStream("dynamic block, empty distance code, a match", completeLitlen(286),
                      std::vector<std::uint8_t>(1, 0), [](BitWriter& w, const BlockCodes& c) {
                          c.literal(w, 'q');
                          c.literal(w, 257);
                          // c.distance would write nothing for a symbol of length 0, so a raw bit
                          // stands where the distance would be.
                          w.code(0, 1);
                      }, false, true);
    }
    {
        // A literal/length code of the end code alone, one bit.
        std::vector<std::uint8_t> endOnly(257, 0);
        endOnly[256] = 1;
        dynamicStream("dynamic block, end code alone, code word 0", endOnly, completeDist(30),
                      [](BitWriter&, const BlockCodes&) {}, true, true);
        // Built without dynamicStream, which would append a proper end code; here the unassigned
        // code word 1 is the last thing in the block.
        BitWriter w = startStream(behindAnotherBlock);
        dynamicBlock(w, true, endOnly, completeDist(30));
        w.code(1, 1);
        all.push_back({"dynamic block, end code alone, code word 1", zlibWrap(w.bytes()), false, true});
    }
    {
        std::vector<std::uint8_t> incomplete = completeLitlen(286);
        incomplete[0] = 10;  // one 9-bit slot left half empty
        dynamicStream("dynamic block, incomplete literal/length code", incomplete, completeDist(30),
                      literalAndMatch(257, 0), false, false);
        std::vector<std::uint8_t> oversubscribed = completeLitlen(286);
        // Symbol 285 goes from 9 bits to 8, which brings the sum of the code to 1 + 1/512.
        oversubscribed[285] = 8;
        dynamicStream("dynamic block, over-subscribed literal/length code", oversubscribed, completeDist(30),
                      literalAndMatch(257, 0), false, false);
        std::vector<std::uint8_t> noEnd = completeLitlen(286);
        // Taking the 9-bit end code away frees 1/512, and shortening symbol 255 from 9 bits to 8
        // uses it up again. The code stays complete, so the missing end code is the only thing
        // wrong.
        noEnd[256] = 0;
        noEnd[255] = 8;
        dynamicStream("dynamic block, no end code", noEnd, completeDist(30), literalAndMatch(257, 0), false, false);
        std::vector<std::uint8_t> incompleteDist = completeDist(30);
        // The last code shrinks from 1/32 to 1/64 of the code space. With more than one distance
        // code in use, the gap is not allowed.
        incompleteDist[29] = 6;
        dynamicStream("dynamic block, incomplete distance code", completeLitlen(286), incompleteDist,
                      literalAndMatch(257, 0), false, false);
    }
    {
        // Code-length sequences: repeats past the declared count and a repeat with nothing before.
        auto sequenceStream = [&](const std::string& name, std::array<std::uint8_t, 19> pre, unsigned nlen, unsigned ndist,
                                  std::vector<std::pair<unsigned, unsigned>> sequence, bool zlibOk, bool libdeflateOk,
                                  bool literalOnly) {
            // Goes past dynamicBlock because that one can't write repeats. The codes for the body
            // are derived from `nlen` and not from the sequence, so a valid sequence has to spell
            // out exactly those lengths.
            BitWriter w = startStream(behindAnotherBlock);
            dynamicHeader(w, true, nlen, ndist, pre, sequence);
            // The literal/length lengths are those of completeLitlen(nlen).
            BlockCodes c;
            c.litlenLengths = completeLitlen(nlen);
            c.litlen = canonical(c.litlenLengths);
            c.literal(w, 'q');
            if (!literalOnly) {
                c.literal(w, 257);
                // The word of the single one-bit distance code that the sequences end with.
                // Streams that end up without such a code pass literalOnly instead.
                w.code(0, 1);
            }
            c.literal(w, 256);
            all.push_back({name, zlibWrap(w.bytes()), zlibOk, libdeflateOk});
        };
        // Code-length code: 8, 9 and 1 of two bits, 0 and 18 of three.
        std::array<std::uint8_t, 19> pre{};
        // 3 * 1/4 + 2 * 1/8 = 1, so this code is complete and only the sequence decides whether a
        // stream is valid.
        pre[8] = 2;
        pre[9] = 2;
        pre[1] = 2;
        pre[0] = 3;
        pre[18] = 3;
        std::vector<std::pair<unsigned, unsigned>> lit;
        for (int i = 0; i < 254; ++i) lit.emplace_back(8, 0);
        for (int i = 0; i < 4; ++i) lit.emplace_back(9, 0);  // completeLitlen(258)
        auto withDist = [&](std::vector<std::pair<unsigned, unsigned>> tail) {
            std::vector<std::pair<unsigned, unsigned>> s = lit;
            s.insert(s.end(), tail.begin(), tail.end());
            return s;
        };
        sequenceStream("code lengths, distance code of one bit", pre, 258, 1, withDist({{1, 0}}), true, true, false);
        // 259 lengths are declared and 258 are given, so one is left where the run brings 11. The
        // distance code ends up empty, hence literals only.
        sequenceStream("code lengths, zero repeat runs past the count", pre, 258, 1, withDist({{18, 0}}), false, true,
                       true);
        std::array<std::uint8_t, 19> withRepeat = pre;
        // 16 takes over the three bits of 18, which keeps the code complete. The failure then
        // comes only from the repeat at the very start, which has no earlier length to copy.
        withRepeat[18] = 0;
        withRepeat[16] = 3;
        std::vector<std::pair<unsigned, unsigned>> first{{16, 0}};
        first.insert(first.end(), lit.begin(), lit.end());
        first.emplace_back(1, 0);
        sequenceStream("code lengths, repeat with nothing before", withRepeat, 258, 1, first, false, false, false);
        // A code-length code of one symbol of one bit: every length is 9, which no block can use.
        std::array<std::uint8_t, 19> one{};
        one[9] = 1;
        std::vector<std::pair<unsigned, unsigned>> nines(259, {9, 0});
        sequenceStream("code lengths, code-length code of one one-bit symbol", one, 258, 1, nines, false, false, true);
        std::array<std::uint8_t, 19> empty{};
        sequenceStream("code lengths, empty code-length code", empty, 258, 1, {}, false, false, true);
    }

    // Stored blocks, block type 3, header fields.
    {
        BitWriter w = startStream(behindAnotherBlock);
        w.bits(0, 1);
        w.bits(0, 2);
        w.align();
        // Measured after align() and before the length bytes are written: LEN takes two bytes, so
        // this is the first byte of NLEN, wherever a leading block has moved it.
        const std::size_t nlenAt = w.bytes().size() + 2;
        for (int b : {3, 0, 0xFC, 0xFF, int{'a'}, int{'b'}, int{'c'}}) w.byte(static_cast<std::uint8_t>(b));
        w.bits(1, 1);
        w.bits(0, 2);
        w.align();
        // LEN 0 and its complement: a last block without content.
        for (int b : {0, 0, 0xFF, 0xFF}) w.byte(static_cast<std::uint8_t>(b));
        all.push_back({"stored blocks, then an empty one", zlibWrap(w.bytes()), true, true});
        Bytes bad = w.bytes();
        bad[nlenAt] ^= 1;  // NLEN no longer the complement of LEN
        all.push_back({"stored block, lengths disagree", zlibWrap(bad), false, false});
    }
    {
        BitWriter w = startStream(behindAnotherBlock);
        w.bits(1, 1);
        w.bits(3, 2);
        // Padding, so that the stream doesn't end right behind the three header bits.
        w.bits(0, 13);
        all.push_back({"block type 3", zlibWrap(w.bytes()), false, false});
    }
    {
        BitWriter w = startStream(behindAnotherBlock);
        w.bits(1, 1);
        w.bits(1, 2);
        fixed.literal(w, 'k');
        fixed.literal(w, 256);
        const Bytes body = w.bytes();
        // The two header bytes read as a big-endian number must be a multiple of 31: 0x789C is 31
        // * 996. The refused headers also meet this, except the FCHECK one, so each fails only for
        // the reason in its name.
        all.push_back({"header 78 9C", zlibWrap(body, {0x78, 0x9C}), true, true});
        all.push_back({"header 08 1D (CINFO 0)", zlibWrap(body, {0x08, 0x1D}), true, true});
        all.push_back({"header 88 98 (CINFO 8)", zlibWrap(body, {0x88, 0x98}), false, false});
        all.push_back({"header 78 BB (FDICT)", zlibWrap(body, {0x78, 0xBB}), false, false});
        all.push_back({"header 78 9D (FCHECK)", zlibWrap(body, {0x78, 0x9D}), false, false});
        all.push_back({"header 77 85 (method 7)", zlibWrap(body, {0x77, 0x85}), false, false});
        Bytes wrongSum = zlibWrap(body);
        wrongSum.back() ^= 0x40;
        all.push_back({"wrong Adler-32", wrongSum, false, false});
        Bytes shortSum = zlibWrap(body);
        shortSum.pop_back();
        all.push_back({"Adler-32 cut short", shortSum, false, false});
    }
    return all;
}

TEST(ZlibInflate, HandMadeStreamsInflateLikeUncompressAlsoWhereLibdeflateWouldNot) {
    // The second round puts every construct behind a valid block, where it starts at another bit
    // position and with 348 bytes of output already there.
    for (bool behind : {false, true}) {
        for (const Crafted& c : craftedStreams(behind)) {
            SCOPED_TRACE(c.name + (behind ? ", behind another block" : ""));
            // The table says what zlib and libdeflate make of the stream (its Adler-32 is that of
            // libdeflate's content, so that a stream only libdeflate accepts fails for its
            // construct alone). The fast inflater takes what zlib takes and leaves the rest to it.
            ASSERT_EQ(uncompressInto(c.stream, 1 << 17).has_value(), c.zlibAccepts);
            EXPECT_EQ(libdeflateAccepts(c.stream), c.libdeflateAccepts);
            // The room is that of zlibWrap and libdeflateAccepts, so no stream fails for lack of
            // space.
            const InflatePath path = expectSameAsUncompress(c.stream, 1 << 17);
            EXPECT_EQ(path, c.zlibAccepts ? InflatePath::Fast : InflatePath::Zlib);
        }
    }
}

TEST(ZlibInflate, ContentOfTheRoomOrOneByteLessFitsOneByteMoreDoesNot) {
    // A stored and a compressed stream of 100 bytes; an end code or an empty stored block that
    // comes after the room is full still counts as the end.
    Bytes content(100);
    // 7 is odd, so the 100 values are all different and a byte in the wrong place would show.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7);
    for (int level : {0, 6}) {
        Bytes stream = deflateWith(content, level, Z_DEFAULT_STRATEGY);
        for (std::size_t room : {99u, 100u, 101u, 102u}) {
            SCOPED_TRACE("level " + std::to_string(level) + ", room " + std::to_string(room));
            Bytes out(room);
            // The path argument is optional and left out here. The limit is checked against fixed
            // numbers first, and then once more against zlib by the call at the end of the loop.
            const Result<std::size_t> got = inflateZlib(stream, out);
            ASSERT_EQ(got.ok(), room >= 100);
            if (got.ok()) {
                EXPECT_EQ(*got, 100u);
            }
            expectSameAsUncompress(stream, room);
        }
    }
}

}  // namespace
}  // namespace sr
