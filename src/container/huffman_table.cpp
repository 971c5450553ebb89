/*
 * Turns the stored tree into a table that decodes a whole input byte per lookup. The constructor
 * walks all eight bits from each inner node in advance, using the links parseNodes read. When a
 * lookup meets a broken link, describeBadNode repeats that one walk to word the error.
 */
#include "container/huffman_table.h"

#include <cassert>

#include "container/byte_source.h"

namespace sr {

std::vector<HuffmanNode> HuffmanTable::parseNodes(std::span<const std::uint8_t> stored) {
    // The caller supplies at least 8176 bytes (511 x 16); bytes beyond that are ignored.
    assert(stored.size() >= static_cast<std::size_t>(kNodeCount) * 16);
    std::vector<HuffmanNode> nodes(kNodeCount);
    for (std::int32_t n = 0; n < kNodeCount; ++n) {
        const std::uint8_t* p = stored.data() + 16 * n;
        nodes[n].one = loadI32(p + 8);
        nodes[n].zero = loadI32(p + 12);
    }
    return nodes;
}

HuffmanTable::HuffmanTable(std::span<const HuffmanNode> nodes)
    : nodes_(nodes.begin(), nodes.end()),
      emits_(static_cast<std::size_t>(kStates) * 256),
      next_(static_cast<std::size_t>(kStates) * 256) {
    assert(nodes_.size() == static_cast<std::size_t>(kNodeCount));
    for (std::int32_t state = 0; state < kStates; ++state) {
        for (std::int32_t byte = 0; byte < 256; ++byte) {
            const std::size_t at = index(static_cast<std::uint32_t>(state), static_cast<std::uint8_t>(byte));
            Emit& e = emits_[at];
            e = Emit{};
            std::int32_t node = state + kLeaves;
            std::uint8_t count = 0;
            bool bad = false;
            for (int bit = 7; bit >= 0; --bit) {
                std::int32_t child = ((byte >> bit) & 1) ? nodes_[node].one : nodes_[node].zero;
                // The range check comes before child can index nodes_ in the next round.
                if (child < 0 || child >= kNodeCount) {
                    bad = true;
                    break;
                }
                if (child < kLeaves) {
                    // A bit emits at most one symbol, so count stays within the eight slots and
                    // the four count bits.
                    e.symbols[count++] = static_cast<std::uint8_t>(child);
                    node = kRoot;
                } else {
                    node = child;
                }
            }
            e.info = static_cast<std::uint8_t>(count | (bad ? kBadNode : 0));
            // A leaf sends the walk back to the root, so node is an inner node here and the state
            // fits a byte: 510 becomes 254.
            next_[at] = static_cast<std::uint8_t>(bad ? rootState() : node - kLeaves);
        }
    }
}

std::string HuffmanTable::describeBadNode(std::uint8_t state, std::uint8_t byte) const {
    std::int32_t node = state + kLeaves;
    for (int bit = 7; bit >= 0; --bit) {
        std::int32_t child = ((byte >> bit) & 1) ? nodes_[node].one : nodes_[node].zero;
        if (child < 0 || child >= kNodeCount)
            return "Huffman node " + std::to_string(node) + " leads on a " + std::to_string((byte >> bit) & 1) +
                   " bit to node " + std::to_string(child) + ", outside 0.." + std::to_string(kNodeCount - 1);
        // Restarting at the root as the constructor does makes this walk meet the same bad link.
        node = child < kLeaves ? kRoot : child;
    }
    return "Huffman walk reached no bad node";  // not reached for an entry marked kBadNode
}

}  // namespace sr
