#include "authoring/huffman_encoder.h"

#include <limits>
#include <queue>
#include <stdexcept>
#include <utility>
#include <vector>

#include "authoring/byte_writer.h"

namespace sr::authoring {

namespace {

// Weight of a byte value that never occurs, and the factor for those that do: 256 absent values weigh
// less together than one occurrence, so the tree is shaped by the real counts alone.
constexpr std::uint64_t kAbsentWeight = 1;
constexpr int kPresentShift = 9;

struct Code {
    std::uint32_t packed = 0;         // the code, right-aligned, when length <= 32
    std::vector<std::uint8_t> bits;   // the code bit by bit, root first (any length up to 255)
};

class BitWriter {
public:
    explicit BitWriter(Bytes& out) : out_(out) {}

    void put(const Code& code) {
        if (code.bits.size() <= 32) {
            putPacked(code.packed, static_cast<int>(code.bits.size()));
        } else {
            for (std::uint8_t bit : code.bits) putPacked(bit, 1);
        }
    }
    // Pads the last byte with zero bits.
    void flush() {
        if (count_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_ << (8 - count_)));
        acc_ = 0;
        count_ = 0;
    }

private:
    void putPacked(std::uint32_t value, int length) {
        acc_ = (acc_ << length) | value;
        count_ += length;
        while (count_ >= 8) {
            count_ -= 8;
            out_.push_back(static_cast<std::uint8_t>(acc_ >> count_));
        }
        acc_ &= (std::uint64_t{1} << count_) - 1;
    }

    Bytes& out_;
    std::uint64_t acc_ = 0;  // holds `count_` (< 8 between calls) pending bits, right-aligned
    int count_ = 0;
};

}  // namespace

std::array<HuffmanNode, kHuffmanNodeCount> buildHuffmanTree(const std::array<std::uint64_t, kHuffmanLeaves>& weights) {
    std::array<HuffmanNode, kHuffmanNodeCount> nodes{};
    using Entry = std::pair<std::uint64_t, std::int32_t>;  // weight, node number: smallest first
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    for (std::int32_t v = 0; v < kHuffmanLeaves; ++v) {
        nodes[v].weight = weights[v];
        queue.emplace(weights[v], v);
    }
    for (std::int32_t next = kHuffmanLeaves; next < kHuffmanNodeCount; ++next) {
        auto [wa, a] = queue.top();
        queue.pop();
        auto [wb, b] = queue.top();
        queue.pop();
        HuffmanNode& inner = nodes[next];
        inner.zero = a;
        inner.one = b;
        // Saturating, though callers' weights stay far below the limit.
        inner.weight = wa > std::numeric_limits<std::uint64_t>::max() - wb ? std::numeric_limits<std::uint64_t>::max()
                                                                            : wa + wb;
        nodes[a].parent = next;
        nodes[b].parent = next;
        queue.emplace(inner.weight, next);
    }
    return nodes;
}

Bytes encodeHuffman(ByteSpan data) {
    if (data.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::invalid_argument("Huffman sound block: the WAV must be shorter than 2^31 bytes");
    }
    std::array<std::uint64_t, kHuffmanLeaves> counts{};
    for (std::uint8_t b : data) ++counts[b];
    std::array<std::uint64_t, kHuffmanLeaves> weights{};
    for (int v = 0; v < kHuffmanLeaves; ++v) weights[v] = counts[v] ? counts[v] << kPresentShift : kAbsentWeight;
    const auto nodes = buildHuffmanTree(weights);

    std::array<Code, kHuffmanLeaves> codes;
    for (std::int32_t v = 0; v < kHuffmanLeaves; ++v) {
        std::vector<std::uint8_t> reversed;  // leaf to root
        for (std::int32_t n = v; nodes[n].parent >= 0; n = nodes[n].parent) {
            reversed.push_back(nodes[nodes[n].parent].one == n ? 1 : 0);
        }
        Code& code = codes[v];
        code.bits.assign(reversed.rbegin(), reversed.rend());
        if (code.bits.size() <= 32) {
            for (std::uint8_t bit : code.bits) code.packed = (code.packed << 1) | bit;
        }
    }

    Bytes out;
    out.reserve(kHuffmanNodeCount * kHuffmanNodeBytes + 4 + data.size());
    ByteWriter w(out);
    for (const HuffmanNode& node : nodes) {
        w.u32(static_cast<std::uint32_t>(node.weight));
        w.i32(node.parent);
        w.i32(node.one);
        w.i32(node.zero);
    }
    w.i32(static_cast<std::int32_t>(data.size()));
    BitWriter bits(out);
    for (std::uint8_t b : data) bits.put(codes[b]);
    bits.flush();
    return out;
}

}  // namespace sr::authoring
