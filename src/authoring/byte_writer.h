#pragma once
// Appends little-endian numbers and raw bytes to a growing buffer: every number in a player file is
// little-endian, whatever the machine that writes it.

#include <cstdint>
#include <span>
#include <string_view>

#include "container/byte_source.h"

namespace sr::authoring {

class ByteWriter {
public:
    explicit ByteWriter(Bytes& out) : out_(out) {}

    std::size_t size() const { return out_.size(); }

    void u8(std::uint8_t v) { out_.push_back(v); }
    void u32(std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) out_.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void bytes(ByteSpan b) { out_.insert(out_.end(), b.begin(), b.end()); }
    void text(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
    void zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }
    // `b` in a field of exactly `width` bytes: zero-filled behind it. The caller has made it fit.
    void field(ByteSpan b, std::size_t width) {
        bytes(b.first(b.size() < width ? b.size() : width));
        if (b.size() < width) zeros(width - b.size());
    }

    // Overwrites a 32-bit word written earlier at `pos`.
    void patchI32(std::size_t pos, std::int32_t v) {
        auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) out_[pos + i] = static_cast<std::uint8_t>(u >> (8 * i));
    }

private:
    Bytes& out_;
};

}  // namespace sr::authoring
