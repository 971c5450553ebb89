/*
 * Passes bytes through a buffer addressed by two counters that only grow until clear() zeroes
 * them. Their difference is the fill level, and the mask turns each into a buffer position. Each
 * side stores its own counter after its copy, so the other sees only finished work.
 */
#include "platform/audio_ring.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace sr::platform {

void AudioRing::reset(std::size_t capacity) {
    // A power-of-two size lets the mask replace a division: 1000 gives 1024 and mask 1023.
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(capacity, 2));
    buffer_.assign(size, 0);
    mask_ = size - 1;
    clear();
}

std::size_t AudioRing::readable() const {
    return written_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire);
}

std::size_t AudioRing::writable() const { return buffer_.size() - readable(); }

std::size_t AudioRing::write(const std::uint8_t* data, std::size_t size) {
    const std::size_t head = written_.load(std::memory_order_relaxed);
    const std::size_t n = std::min(size, buffer_.size() - (head - read_.load(std::memory_order_acquire)));
    const std::size_t at = head & mask_;
    // In 8 bytes with head 14 and n 5, two go at position 6, three at the start.
    const std::size_t first = std::min(n, buffer_.size() - at);
    std::memcpy(buffer_.data() + at, data, first);
    std::memcpy(buffer_.data(), data + first, n - first);
    written_.store(head + n, std::memory_order_release);
    return n;
}

std::size_t AudioRing::read(std::uint8_t* out, std::size_t size) {
    const std::size_t tail = read_.load(std::memory_order_relaxed);
    const std::size_t n = std::min(size, written_.load(std::memory_order_acquire) - tail);
    const std::size_t at = tail & mask_;
    const std::size_t first = std::min(n, buffer_.size() - at);
    std::memcpy(out, buffer_.data() + at, first);
    std::memcpy(out + first, buffer_.data(), n - first);
    // Released only after copying, since write() may then overwrite these bytes.
    read_.store(tail + n, std::memory_order_release);
    return n;
}

void AudioRing::clear() {
    written_.store(0, std::memory_order_relaxed);
    read_.store(0, std::memory_order_relaxed);
}

}  // namespace sr::platform
