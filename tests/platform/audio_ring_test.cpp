// The ring between the decoding thread and the audio callback.

#include "platform/audio_ring.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace sr::platform {
namespace {

TEST(AudioRing, WrapsAroundAndNeverOverfills) {
    AudioRing ring(10);  // rounded up to 16
    ASSERT_EQ(ring.capacity(), 16u);
    std::vector<std::uint8_t> in(12), out(16);
    for (int i = 0; i < 12; ++i) in[i] = static_cast<std::uint8_t>(i + 1);
    EXPECT_EQ(ring.write(in.data(), 12), 12u);
    EXPECT_EQ(ring.read(out.data(), 8), 8u);
    EXPECT_EQ(ring.write(in.data(), 12), 12u);  // wraps past the end of the buffer
    EXPECT_EQ(ring.write(in.data(), 12), 0u) << "full";
    EXPECT_EQ(ring.readable(), 16u);
    ASSERT_EQ(ring.read(out.data(), 16), 16u);
    const std::vector<std::uint8_t> want = {9, 10, 11, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(out, want);
    EXPECT_EQ(ring.read(out.data(), 16), 0u) << "empty";
}

// One thread writes a counting sequence in odd-sized pieces, another reads it in other odd-sized
// pieces: every byte arrives once, in order.
TEST(AudioRing, CarriesAStreamBetweenTwoThreadsInOrder) {
    AudioRing ring(256);
    constexpr std::size_t kTotal = 1 << 20;
    std::thread producer([&] {
        std::vector<std::uint8_t> piece(37);
        std::size_t next = 0;
        while (next < kTotal) {
            const std::size_t n = std::min(piece.size(), kTotal - next);
            for (std::size_t i = 0; i < n; ++i) piece[i] = static_cast<std::uint8_t>((next + i) % 251);
            std::size_t done = 0;
            while (done < n) {
                done += ring.write(piece.data() + done, n - done);
                if (done < n) std::this_thread::yield();
            }
            next += n;
        }
    });
    std::vector<std::uint8_t> piece(53);
    std::size_t got = 0;
    std::size_t wrong = 0;
    while (got < kTotal) {
        const std::size_t n = ring.read(piece.data(), piece.size());
        for (std::size_t i = 0; i < n; ++i) wrong += piece[i] != (got + i) % 251;
        got += n;
        if (n == 0) std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(ring.readable(), 0u);
}

}  // namespace
}  // namespace sr::platform
