#pragma once
// Byte-wise Huffman coding of a sound block: a tree over all 256 byte values, stored as 511 nodes of
// 16 bytes, then the output length, then the code bits.

#include <array>
#include <cstdint>

#include "container/byte_source.h"

namespace sr::authoring {

inline constexpr std::int32_t kHuffmanLeaves = 256;
inline constexpr std::int32_t kHuffmanNodeCount = 511;  // 256 leaves + 255 inner nodes
inline constexpr std::int32_t kHuffmanRootNode = 510;
inline constexpr std::size_t kHuffmanNodeBytes = 16;

struct HuffmanNode {
    std::uint64_t weight = 0;
    std::int32_t parent = -1;  // -1 for the root
    std::int32_t one = 0;      // child on a 1 bit (inner nodes only)
    std::int32_t zero = 0;     // child on a 0 bit (inner nodes only)
};

// Nodes 0..255 are the leaves (node v stands for byte value v), 256..510 the inner nodes in the order
// they were made, so the last one, 510, is the root. Every leaf is in the tree, whatever its weight
// (a weight of 0 is allowed). Ties are broken by node number, so the tree depends only on the weights.
std::array<HuffmanNode, kHuffmanNodeCount> buildHuffmanTree(const std::array<std::uint64_t, kHuffmanLeaves>& weights);

// The whole Huffman sound block for `data`: the tree built from the byte counts of `data` (values
// that do not occur get a weight far below any that does, so they still have a code), each node as
// weight (low 32 bits), parent, child on 1, child on 0 (leaves: 0, 0); then the length of `data`;
// then the codes, most significant bit of each byte first, the last byte padded with zero bits.
// `data` must be shorter than 2^31 bytes (std::invalid_argument otherwise).
Bytes encodeHuffman(ByteSpan data);

}  // namespace sr::authoring
