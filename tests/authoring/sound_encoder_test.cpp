// The sound codings as the writer stores them, decoded here independently of the player's reader.

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <set>

#include "authoring/huffman_encoder.h"
#include "authoring/sound_encoder.h"
#include "authoring/writer.h"
#include "authoring/writer_fixture.h"

namespace sr::authoring {
namespace {

using test::i32At;
using test::noise;
using test::sineWav;

struct Tree {
    std::vector<std::int32_t> one, zero;  // children of each node
};

Tree readTree(const Bytes& block) {
    Tree t;
    for (std::int64_t n = 0; n < 511; ++n) {
        t.one.push_back(i32At(block, n * 16 + 8));
        t.zero.push_back(i32At(block, n * 16 + 12));
    }
    return t;
}

// Depth of every leaf reached from the root; fails the test on a node number outside the inner
// nodes' children range or a node reached twice.
std::map<std::int32_t, int> leafDepths(const Tree& t) {
    std::map<std::int32_t, int> depths;
    std::set<std::int32_t> seen;
    std::vector<std::pair<std::int32_t, int>> stack{{510, 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        EXPECT_TRUE(node >= 0 && node <= 510) << node;
        if (node < 0 || node > 510) continue;
        EXPECT_TRUE(seen.insert(node).second) << "node " << node << " reached twice";
        if (node < 256) {
            depths[node] = depth;
            continue;
        }
        stack.emplace_back(t.one[node], depth + 1);
        stack.emplace_back(t.zero[node], depth + 1);
    }
    return depths;
}

// The player's walk: from the root, each byte's bits from the most significant one, emitting at
// leaves, until L bytes are out.
Bytes walk(const Tree& t, const Bytes& block) {
    const std::int32_t length = i32At(block, 511 * 16);
    Bytes out;
    std::int32_t node = 510;
    for (std::size_t i = 511 * 16 + 4; i < block.size() && out.size() < static_cast<std::size_t>(length); ++i) {
        for (int bit = 7; bit >= 0 && out.size() < static_cast<std::size_t>(length); --bit) {
            node = (block[i] >> bit) & 1 ? t.one[node] : t.zero[node];
            if (node < 256) {
                out.push_back(static_cast<std::uint8_t>(node));
                node = 510;
            }
        }
    }
    return out;
}

struct HuffmanCase {
    const char* name;
    Bytes wav;
};

class HuffmanBlock : public ::testing::TestWithParam<HuffmanCase> {};

TEST_P(HuffmanBlock, TreeHasAllLeavesAndDecodesToTheWav) {
    const Bytes& wav = GetParam().wav;
    const Bytes block = encodeHuffman(wav);
    ASSERT_GE(block.size(), 511u * 16 + 4);
    EXPECT_EQ(i32At(block, 511 * 16), static_cast<std::int32_t>(wav.size()));
    const Tree tree = readTree(block);
    const auto depths = leafDepths(tree);
    ASSERT_EQ(depths.size(), 256u);

    EXPECT_EQ(walk(tree, block), wav);

    // The stream is exactly the code bits, padded to whole bytes with zero bits.
    std::map<std::uint8_t, std::uint64_t> counts;
    for (std::uint8_t b : wav) ++counts[b];
    std::uint64_t bits = 0;
    for (auto [value, count] : counts) bits += count * static_cast<std::uint64_t>(depths.at(value));
    ASSERT_EQ(block.size() - (511 * 16 + 4), (bits + 7) / 8);
    if (bits % 8) {
        EXPECT_EQ(block.back() & ((1u << (8 - bits % 8)) - 1), 0u) << "padding bits not zero";
    }

    // Built from the counts: a more frequent byte never has a longer code, and every byte that
    // occurs has a shorter or equal code than every byte that does not.
    for (auto [a, ca] : counts) {
        for (auto [b, cb] : counts) {
            if (ca > cb) {
                EXPECT_LE(depths.at(a), depths.at(b)) << int(a) << " vs " << int(b);
            }
        }
        for (int absent = 0; absent < 256; ++absent) {
            if (!counts.count(static_cast<std::uint8_t>(absent))) {
                EXPECT_LE(depths.at(a), depths.at(absent));
            }
        }
    }
}

Bytes oneValue() { return Bytes(5001, 0x80); }
Bytes uniform() {
    Bytes b;
    for (int round = 0; round < 40; ++round)
        for (int v = 0; v < 256; ++v) b.push_back(static_cast<std::uint8_t>(v * 7 + round));
    return b;
}
Bytes skewed() {
    // Counts 1, 2, 4, ... 2^14 for 15 values: a tree of depth 14 among the values that occur.
    Bytes b;
    for (int v = 0; v < 15; ++v) b.insert(b.end(), std::size_t{1} << v, static_cast<std::uint8_t>(v + 100));
    return b;
}

INSTANTIATE_TEST_SUITE_P(Wavs, HuffmanBlock,
                         ::testing::Values(HuffmanCase{"sine", sineWav(4000)}, HuffmanCase{"oneValue", oneValue()},
                                           HuffmanCase{"uniform", uniform()}, HuffmanCase{"skewed", skewed()},
                                           HuffmanCase{"empty", Bytes{}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HuffmanBlock, CodeLengthsFollowTheDistribution) {
    // One value only: one bit per byte. Uniform: eight bits per byte.
    EXPECT_EQ(encodeHuffman(oneValue()).size(), 511u * 16 + 4 + (5001 + 7) / 8);
    EXPECT_EQ(encodeHuffman(uniform()).size(), 511u * 16 + 4 + 40 * 256);
}

TEST(HuffmanTree, NodeNumbersInnerNodesAfterLeavesRootLast) {
    std::array<std::uint64_t, 256> weights{};
    weights[3] = 10;
    const auto nodes = buildHuffmanTree(weights);
    EXPECT_EQ(nodes[510].parent, -1);
    for (int n = 0; n < 510; ++n) {
        ASSERT_GT(nodes[n].parent, n) << "a child is made before its parent";
        const auto& p = nodes[nodes[n].parent];
        EXPECT_TRUE(p.one == n || p.zero == n);
    }
    // The one heavy leaf hangs right below the root.
    EXPECT_EQ(nodes[3].parent, 510);
}

// Reads a codec 2 block: checks each chunk's limits and returns the inflated WAV.
Bytes inflateChunks(const Bytes& block) {
    const std::int32_t n = i32At(block, 0);
    Bytes wav;
    std::size_t pos = 4;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t c = i32At(block, static_cast<std::int64_t>(pos));
        EXPECT_GT(c, 0);
        EXPECT_LE(c, 100000) << "chunk " << i;
        pos += 4;
        EXPECT_LE(pos + static_cast<std::size_t>(c), block.size());
        Bytes out(125000);
        uLongf outLen = out.size();
        EXPECT_EQ(uncompress(out.data(), &outLen, block.data() + pos, static_cast<uLong>(c)), Z_OK) << "chunk " << i;
        wav.insert(wav.end(), out.begin(), out.begin() + static_cast<std::int64_t>(outLen));
        pos += static_cast<std::size_t>(c);
    }
    EXPECT_EQ(pos, block.size()) << "bytes left after the last chunk";
    return wav;
}

TEST(ZlibChunks, IncompressibleDataIsSplitBelowTheChunkLimit) {
    const Bytes wav = noise(400000, 7);
    const Bytes block = encodeZlibChunks(wav, 125000);
    EXPECT_EQ(inflateChunks(block), wav);
    // 125000 incompressible bytes do not fit one chunk: each piece is halved.
    EXPECT_GT(i32At(block, 0), 4);
}

TEST(ZlibChunks, CompressibleDataTakesOneChunkPerPiece) {
    const Bytes wav = sineWav(150000);  // 300044 bytes
    const Bytes block = encodeZlibChunks(wav, 100000);
    EXPECT_EQ(i32At(block, 0), 4);
    EXPECT_EQ(inflateChunks(block), wav);
}

TEST(ZlibChunks, EmptyWavHasNoChunks) {
    EXPECT_EQ(encodeZlibChunks({}, 65536), Bytes(4, 0));
}

TEST(StoredSound, LengthThenTheWav) {
    const Bytes wav = sineWav(10);
    const Bytes block = encodeStoredSound(wav);
    EXPECT_EQ(i32At(block, 0), static_cast<std::int32_t>(wav.size()));
    EXPECT_EQ(Bytes(block.begin() + 4, block.end()), wav);
}

TEST(EncodeSound, CodecValueSelectsTheCoding) {
    const Bytes wav = sineWav(1000);
    EXPECT_EQ(encodeSound({wav, 1}), encodeStoredSound(wav));
    EXPECT_EQ(encodeSound({wav, 2, 5000}), encodeZlibChunks(wav, 5000));
    for (std::int32_t codec : {0, 3, -1, 1000}) EXPECT_EQ(encodeSound({wav, codec}), encodeHuffman(wav)) << codec;
}

}  // namespace
}  // namespace sr::authoring
