#pragma once
// Byte-wise decoding table for the Huffman sound coding (SoundCodec other than 1 and 2).
//
// The format's decoder walks the tree one bit at a time. This table does the same walk for a whole
// input byte at once: for every inner node the walk may stand at between two input bytes (the
// state) and every input byte, it holds the symbols the eight bits emit, the inner node the walk
// ends on, and whether the walk reached a node number outside 0..510 (then `count` symbols were
// emitted before that). Decoding with it gives exactly the bytes of the bit-by-bit walk.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sr {

struct HuffmanNode {
    std::int32_t one = 0;   // node reached on a 1 bit (offset 8 of the stored node)
    std::int32_t zero = 0;  // node reached on a 0 bit (offset 12)
};

class HuffmanTable {
public:
    static constexpr std::int32_t kLeaves = 256;    // nodes 0..255 emit their number
    static constexpr std::int32_t kNodeCount = 511; // nodes 0..510
    static constexpr std::int32_t kRoot = 510;
    static constexpr std::int32_t kStates = kNodeCount - kLeaves;  // inner nodes 256..510
    static constexpr std::uint8_t kCountMask = 0x0F;
    static constexpr std::uint8_t kBadNode = 0x80;  // the walk reached a node number outside 0..510

    // What one input byte emits from one state. Kept apart from the next states: the lookups of
    // consecutive input bytes form a chain only through the next state, and the 65 KB array of
    // next states stays mostly in the L1 cache, while the symbol lookups run beside the chain.
    struct Emit {
        std::uint8_t symbols[8];  // the first `count` are meaningful; the rest are zero
        std::uint8_t info;        // count (bits 0..3) | kBadNode
    };
    static_assert(sizeof(Emit) == 9);

    struct Entry {
        Emit emit;
        std::uint8_t next;  // state the walk ends on (inner node - 256); the root when bad
    };

    // Parses the 511 stored nodes (16 bytes each).
    static std::vector<HuffmanNode> parseNodes(std::span<const std::uint8_t> stored);

    explicit HuffmanTable(std::span<const HuffmanNode> nodes);

    static constexpr std::uint8_t rootState() { return kRoot - kLeaves; }
    static constexpr std::size_t index(std::uint32_t state, std::uint8_t byte) { return (std::size_t{state} << 8) | byte; }
    Entry entry(std::uint8_t state, std::uint8_t byte) const {
        return Entry{emits_[index(state, byte)], next_[index(state, byte)]};
    }
    const Emit* emits() const { return emits_.data(); }
    const std::uint8_t* nextStates() const { return next_.data(); }

    // For an entry marked kBadNode: which node led to which out-of-range number.
    std::string describeBadNode(std::uint8_t state, std::uint8_t byte) const;

private:
    std::vector<HuffmanNode> nodes_;
    std::vector<Emit> emits_;
    std::vector<std::uint8_t> next_;
};

}  // namespace sr
