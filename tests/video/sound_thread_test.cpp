// The sound thread: pieces handed over in order with their packets, never more than its bound
// ahead of the muxer, a failed piece answered in its place, and a stop while it waits ahead.

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "video/sound_thread.h"

namespace sr::video {
namespace {

// Appends `count` packets of one byte to `out`, their pts piece × 100 + 0, 1, ...
void addPackets(std::size_t piece, int count, AudioPackets& out) {
    AVPacket* p = av_packet_alloc();
    ASSERT_NE(p, nullptr);
    for (int j = 0; j < count; ++j) {
        ASSERT_EQ(av_new_packet(p, 1), 0);
        p->pts = static_cast<std::int64_t>(piece) * 100 + j;
        ASSERT_TRUE(out.add(p));
    }
    av_packet_free(&p);
}

TEST(SoundThread, PiecesComeInOrderWithTheirPacketsAndNeverTooFarAhead) {
    // The muxer is slow at first, so that the sound thread runs as far ahead as it may.
    constexpr std::size_t kPieces = 3 * SoundThread::kPiecesAhead;
    std::atomic<std::size_t> taken{0};
    std::atomic<std::size_t> mostAhead{0};
    SoundThread sound(kPieces, [&](std::size_t piece, AudioPackets& out) -> Result<void> {
        const std::size_t ahead = piece - taken.load();
        if (ahead > mostAhead.load()) mostAhead = ahead;
        addPackets(piece, static_cast<int>(piece % 3), out);  // some pieces have none
        return {};
    });
    for (std::size_t piece = 0; piece < kPieces; ++piece) {
        if (piece < 4) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto packets = sound.next();
        ASSERT_TRUE(packets) << packets.error().message;
        ASSERT_EQ(packets->size(), piece % 3) << piece;
        for (std::size_t j = 0; j < packets->size(); ++j)
            EXPECT_EQ(packets->packets()[j]->pts, static_cast<std::int64_t>(piece * 100 + j));
        taken = piece + 1;
    }
    // The muxer counts a piece taken only once next() has returned: one more may show.
    EXPECT_LE(mostAhead.load(), SoundThread::kPiecesAhead + 1);
    auto after = sound.next();
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().message, "the sound has no more pieces");
}

TEST(SoundThread, AFailedPieceIsAnsweredInItsPlaceAndEndsTheSound) {
    std::atomic<std::size_t> made{0};
    {
        SoundThread sound(20, [&](std::size_t piece, AudioPackets& out) -> Result<void> {
            ++made;
            addPackets(piece, 1, out);
            if (piece == 5) return makeError("section 1: sound: cannot resample the sound");
            return {};
        });
        for (std::size_t piece = 0; piece < 5; ++piece) ASSERT_TRUE(sound.next()) << piece;
        for (int again = 0; again < 2; ++again) {
            auto failed = sound.next();
            ASSERT_FALSE(failed);
            EXPECT_EQ(failed.error().message, "section 1: sound: cannot resample the sound");
        }
    }
    EXPECT_EQ(made.load(), 6u);
}

TEST(SoundThread, StoppingWhileItWaitsAheadEndsIt) {
    // The muxer stops after a few pieces (its file failed, say) while the sound thread waits with
    // a full queue: the thread ends instead of making the thousands of pieces left.
    std::atomic<std::size_t> made{0};
    {
        SoundThread sound(10000, [&](std::size_t piece, AudioPackets& out) -> Result<void> {
            ++made;
            addPackets(piece, 1, out);
            return {};
        });
        for (int piece = 0; piece < 3; ++piece) ASSERT_TRUE(sound.next());
    }
    EXPECT_LE(made.load(), 3 + SoundThread::kPiecesAhead + 1);
}

}  // namespace
}  // namespace sr::video
