/*
 * Checks a run-length code over 16-bit words, in which 0, 0, c, v with a nonzero c stands for c
 * copies of v. Expected results come from tables worked out by hand and from referenceExpand, a
 * plain form of the rule that is itself checked against the main table. Test words become bytes
 * through asBytes and go to expandWordRle, or to WordRleExpander when the output is taken in
 * pieces. Further tests cover output space that just fits or is one word short, and the encoder,
 * whose code must expand back to its input. The random tests use fixed seeds, so a reported
 * iteration can be reached again.
 */
#include "container/word_rle.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "authoring/block_encoder.h"

namespace sr {
namespace {

using Words = std::vector<std::uint16_t>;

// Low byte first, whatever the byte order of the machine running the test.
Bytes asBytes(const Words& words) {
    Bytes out;
    for (std::uint16_t w : words) {
        out.push_back(static_cast<std::uint8_t>(w));
        out.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return out;
}

// expandWordRle fills a buffer of fixed size and returns the number of words used, so the buffer
// is made large first and trimmed afterwards. On an error the result is empty.
Words expand(const Bytes& code, std::size_t capacity = 1 << 20) {
    Words out(capacity);
    auto n = expandWordRle(code, out);
    EXPECT_TRUE(n.ok()) << n.error().message;
    out.resize(n.ok() ? *n : 0);
    return out;
}

// The expansion rule written out word by word, as the oracle for the scanning implementation.
Words referenceExpand(const Words& w) {
    Words out;
    const std::size_t n = w.size();
    if (n == 0) return out;
    // The first word is copied before the loop, so a run can start at the second word at the
    // earliest.
    out.push_back(w[0]);
    std::size_t k = 1;
    // A run needs four words, so it cannot start in the last three. The test adds to k because n -
    // 3 would wrap around for codes of fewer than three words.
    while (k + 3 < n) {
        // A zero count is no run: one zero goes out and the test moves on by one word. In 5, 0, 0,
        // 0, 2, 6, 1 the second word is thus a literal, and 0, 0, 2, 6 after it gives 6, 6.
        if (w[k] == 0 && w[k + 1] == 0 && w[k + 2] != 0) {
            // Both arguments have the same integer type, so this is the insert that takes a count
            // and a value: w[k + 2] copies of w[k + 3].
            out.insert(out.end(), w[k + 2], w[k + 3]);
            k += 4;
        } else {
            out.push_back(w[k++]);
        }
    }
    for (; k < n; ++k) out.push_back(w[k]);
    return out;
}

Words repeat(std::size_t count, std::uint16_t value) { return Words(count, value); }
Words concat(std::initializer_list<Words> parts) {
    Words out;
    for (const Words& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct ExpandCase {
    const char* name;
    Words code;
    Words expected;
};

TEST(WordRle, ExpandsByTheRule) {
    const ExpandCase cases[] = {
        {"empty code", {}, {}},
        {"one word", {7}, {7}},
        {"three words", {0, 0, 5}, {0, 0, 5}},
        {"four words never hold a run", {7, 0, 0, 5}, {7, 0, 0, 5}},
        {"first word never starts a run", {0, 0, 4, 8, 1, 2}, {0, 0, 4, 8, 1, 2}},
        {"run at word N-4 takes w[N-1] as its value", {7, 0, 0, 3, 9}, {7, 9, 9, 9}},
        {"0, 0, c in the last three places is literal", {7, 1, 0, 0, 5}, {7, 1, 0, 0, 5}},
        {"0, 0, 0, c: the run starts one later", {5, 0, 0, 0, 2, 6, 1}, {5, 0, 6, 6, 1}},
        {"run of one", {5, 0, 0, 1, 0, 0, 4, 1}, {5, 0, 0, 4, 1}},
        {"runs back to back", {1, 0, 0, 2, 7, 0, 0, 3, 8, 9}, {1, 7, 7, 8, 8, 8, 9}},
        {"count 65535 is unsigned", {1, 0, 0, 0xFFFF, 7, 2}, concat({{1}, repeat(65535, 7), {2}})},
        {"run value may be zero", {3, 0, 0, 4, 0, 3}, {3, 0, 0, 0, 0, 3}},
        {"0, 0, 0 then more: no run", {3, 0, 0, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 0, 0}},
    };
    for (const ExpandCase& c : cases) {
        EXPECT_EQ(expand(asBytes(c.code)), c.expected) << c.name;
        // The random tests trust the oracle, so it has to pass the same table.
        EXPECT_EQ(referenceExpand(c.code), c.expected) << c.name << " (oracle)";
    }
}

TEST(WordRle, OddLastByteTakesNoPart) {
    // The five words expand to 4, 9, 9; the half word added next must neither change that nor
    // cause an error.
    Bytes code = asBytes({4, 0, 0, 2, 9});
    code.push_back(0x55);
    EXPECT_EQ(expand(code), (Words{4, 9, 9}));
}

struct CapacityCase {
    std::int32_t width;
    std::int32_t height;
    std::int64_t words;
};

// A row takes two bytes per pixel, rounded up to a multiple of four. For 3 x 2 that is 6, rounded
// to 8, times 2 rows: 16 + 5120 bytes, or 2568 words.
TEST(WordRle, CapacityIsOne16BitPicturePlus5120Bytes) {
    const CapacityCase cases[] = {
        {1, 1, (4 + 5120) / 2},
        {2, 1, (4 + 5120) / 2},
        {3, 1, (8 + 5120) / 2},
        {3, 2, (16 + 5120) / 2},
        {1920, 1080, (3840 * 1080 + 5120) / 2},
        {16384, 16384, (32768LL * 16384 + 5120) / 2},
    };
    for (const CapacityCase& c : cases) {
        auto words = blockCapacityWords(c.width, c.height);
        ASSERT_TRUE(words.ok()) << c.width << " x " << c.height << ": " << words.error().message;
        EXPECT_EQ(*words, c.words) << c.width << " x " << c.height;
    }
}

TEST(WordRle, CapacityRefusesEmptyAndAbsurdRectangles) {
    // The last three pairs are positive but too large: 65536 x 65536 needs 2^33 bytes for its
    // pixels, more than 32 bits can count.
    const std::pair<std::int32_t, std::int32_t> bad[] = {
        {0, 5}, {5, 0}, {-1, 10}, {10, -3}, {INT32_MIN, 1}, {65536, 65536}, {INT32_MAX, INT32_MAX}, {INT32_MAX, 1},
    };
    for (auto [w, h] : bad) {
        auto words = blockCapacityWords(w, h);
        ASSERT_FALSE(words.ok()) << w << " x " << h;
        EXPECT_EQ(words.error().kind, ErrorKind::Malformed);
        EXPECT_NE(words.error().message.find("rectangle"), std::string::npos) << words.error().message;
    }
}

TEST(WordRle, ExactCapacityIsAcceptedAndOneMoreWordIsRefused) {
    const std::size_t capacity = static_cast<std::size_t>(*blockCapacityWords(3, 2));
    // Output by a run, by literals, and by the literal tail, each exactly at and one past capacity.
    auto byRun = [](std::size_t total) { return concat({{1}, {0, 0, static_cast<std::uint16_t>(total - 2), 7}, {9}}); };
    auto byLiterals = [](std::size_t total) { return concat({{1}, repeat(total - 1, 3)}); };
    // One literal, a run of total - 4 and three closing words make `total`. Those three are too
    // near the end to start a run, so the limit is met in the literal tail.
    auto byTail = [](std::size_t total) { return concat({{1, 0, 0, static_cast<std::uint16_t>(total - 4), 6}, {2, 2, 2}}); };
    // The unary plus turns each lambda into a plain function pointer, which gives the list a
    // single element type.
    for (auto make : {+byRun, +byLiterals, +byTail}) {
        std::vector<std::uint16_t> out(capacity);
        auto fits = expandWordRle(asBytes(make(capacity)), out);
        ASSERT_TRUE(fits.ok()) << fits.error().message;
        EXPECT_EQ(*fits, capacity);
        auto over = expandWordRle(asBytes(make(capacity + 1)), out);
        ASSERT_FALSE(over.ok());
        EXPECT_EQ(over.error().kind, ErrorKind::Capacity);
        EXPECT_NE(over.error().message.find(std::to_string(capacity)), std::string::npos) << over.error().message;
    }
    // With no room at all, even the first literal word must be refused.
    std::vector<std::uint16_t> none;
    auto empty = expandWordRle(asBytes({1}), none);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().kind, ErrorKind::Capacity);
}

TEST(WordRle, LargestExpansionIsRunsOf65535AtEveryFourthWord) {
    Words code{5};
    for (int i = 0; i < 3; ++i) code.insert(code.end(), {0, 0, 0xFFFF, static_cast<std::uint16_t>(i)});
    // 13 words are one literal and three runs, at most 196606 words out, which fits the 1 << 18
    // given below. A code of four words cannot hold a run, so its maximum is 4.
    EXPECT_EQ(maxWordRleExpansion(static_cast<std::int64_t>(code.size())), 1 + 3 * 65535);
    EXPECT_EQ(static_cast<std::int64_t>(expand(asBytes(code), 1 << 18).size()), 1 + 3 * 65535);
    EXPECT_EQ(maxWordRleExpansion(0), 0);
    EXPECT_EQ(maxWordRleExpansion(4), 4);
}

// Random codes rich in zeros, of every length around the scanner's block size, against the oracle.
TEST(WordRle, MatchesTheRuleOnRandomCodes) {
    std::mt19937 rng(1234);
    for (int iteration = 0; iteration < 3000; ++iteration) {
        // The first 64 rounds take the lengths 0 to 63 in turn, so each short length is certain to
        // be tried.
        std::size_t n = iteration < 64 ? iteration : rng() % 200;
        Words code(n);
        for (auto& w : code) {
            // Half of the words are zero and a quarter are 1 to 4, so 0, 0, c turns up often and
            // with short runs.
            unsigned pick = rng() % 8;
            w = pick < 4 ? 0 : pick < 6 ? static_cast<std::uint16_t>(1 + rng() % 4) : static_cast<std::uint16_t>(rng() % 300);
        }
        Words want = referenceExpand(code);
        std::vector<std::uint16_t> out(want.size() + 3);
        auto got = expandWordRle(asBytes(code), out);
        ASSERT_TRUE(got.ok()) << got.error().message;
        out.resize(*got);
        ASSERT_EQ(out, want) << "iteration " << iteration;
        if (!want.empty()) {
            // One word too little must always be noticed. An empty expansion is left out, since
            // size() - 1 would wrap around.
            std::vector<std::uint16_t> tight(want.size() - 1);
            auto over = expandWordRle(asBytes(code), tight);
            ASSERT_FALSE(over.ok()) << "iteration " << iteration;
            EXPECT_EQ(over.error().kind, ErrorKind::Capacity);
        }
    }
}

// Piece by piece, in chunks of every size, the expansion is the same as in one go.
TEST(WordRle, ExpandsPieceByPiece) {
    std::mt19937 rng(77);
    for (int iteration = 0; iteration < 1500; ++iteration) {
        Words code(rng() % 150);
        for (auto& w : code) {
            unsigned pick = rng() % 8;
            // Counts up to 40 against pieces of 1 to 50 words mean that runs are often cut, so the
            // expander has to keep the rest of a run for the next call.
            w = pick < 4 ? 0 : pick < 7 ? static_cast<std::uint16_t>(1 + rng() % 40) : static_cast<std::uint16_t>(rng() % 300);
        }
        const Words want = referenceExpand(code);
        const Bytes bytes = asBytes(code);
        WordRleExpander expander(bytes);
        Words got;
        std::vector<std::uint16_t> piece(1 + rng() % 50);
        while (!expander.done()) {
            std::size_t n = expander.next(std::span<std::uint16_t>(piece.data(), 1 + rng() % piece.size()));
            // While done() is false a call must deliver something, or this loop would not end.
            ASSERT_GT(n, 0u);
            got.insert(got.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
        }
        EXPECT_EQ(expander.next(piece), 0u);
        ASSERT_EQ(got, want) << "iteration " << iteration;
    }
}

TEST(WordRleEncoder, EscapesALiteralZeroBeforeZeroAndCount) {
    // 9, 1, 0, 0, 5: the 0, 0, 5 sits early enough to be read as a run, so the first 0 goes as a
    // run of one.
    Bytes code = authoring::encodeWordRle(Words{9, 1, 0, 0, 5, 3, 3});
    // Read back, 0, 0, 1, 0 gives a single 0, and the 0, 5 after it no longer has a second zero in
    // front of the 5.
    EXPECT_EQ(code, asBytes({9, 1, 0, 0, 1, 0, 0, 5, 3, 3}));
    EXPECT_EQ(expand(code), (Words{9, 1, 0, 0, 5, 3, 3}));
}

TEST(WordRleEncoder, WritesRepeatsAsRunsOfAtMost65535) {
    Words words = concat({{4}, repeat(70000, 0x1234), {1, 2}});
    Bytes code = authoring::encodeWordRle(words);
    // 70000 copies split into 65535 and 4465, as a count is one 16-bit word. The leading 4 is
    // there because the first word cannot start a run.
    EXPECT_EQ(code, asBytes({4, 0, 0, 0xFFFF, 0x1234, 0, 0, 70000 - 65535, 0x1234, 1, 2}));
    EXPECT_EQ(expand(code, 1 << 17), words);
}

TEST(WordRleEncoder, RoundTripsRandomWords) {
    std::mt19937 rng(99);
    for (int iteration = 0; iteration < 2000; ++iteration) {
        Words words(rng() % 120);
        for (std::size_t i = 0; i < words.size(); ++i) {
            unsigned pick = rng() % 10;
            if (pick < 3 && i > 0) {
                words[i] = words[i - 1];  // repeats make runs
            } else {
                // Mostly zeros, with a few 1s and 2s among them, so literals that look like the
                // start of a run are common and have to be escaped.
                words[i] = pick < 7 ? 0 : static_cast<std::uint16_t>(rng() % 3);
            }
        }
        Bytes code = authoring::encodeWordRle(words);
        ASSERT_EQ(expand(code, words.size() + 1), words) << "iteration " << iteration;
    }
}

}  // namespace
}  // namespace sr
