#pragma once
// A single-producer single-consumer byte ring between the decoding thread and the audio callback.
// Neither side blocks or locks: the callback must never wait.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sr::platform {

class AudioRing {
public:
    // Capacity is rounded up to a power of two.
    explicit AudioRing(std::size_t capacity = 0) { reset(capacity); }

    std::size_t capacity() const { return buffer_.size(); }
    std::size_t readable() const;
    std::size_t writable() const;

    // Producer: copies up to `size` bytes; answers how many fitted.
    std::size_t write(const std::uint8_t* data, std::size_t size);
    // Consumer: copies up to `size` bytes out; answers how many there were.
    std::size_t read(std::uint8_t* out, std::size_t size);
    // Empties the ring; only while neither side is running.
    void clear();
    // Empties the ring and gives it a new capacity; only while neither side is running.
    void reset(std::size_t capacity);

private:
    std::vector<std::uint8_t> buffer_;
    std::size_t mask_ = 0;
    std::atomic<std::size_t> written_{0};  // bytes ever written (producer owns)
    std::atomic<std::size_t> read_{0};     // bytes ever read (consumer owns)
};

}  // namespace sr::platform
