#pragma once
// The frame clock's state: the two periodic timers and the words the timer thread shares with the
// UI thread.
//
// stepLock: 0 free; 1 a frame step runs; k > 1 a step runs and k - 1 frame ticks arrived during
// it (the catch-up uses them); -1 held by the window (full-screen switch, resize, teardown): a step
// returns at once and ticks are lost. The timer thread only adds 1 while the value is above 0, so
// the UI thread's changes are compare-and-swap loops that never lose one of its additions.

#include <atomic>
#include <cstdint>

#include "engine/messages.h"
#include "engine/play_speed.h"
#include "platform/timer.h"

namespace sr::engine {

struct FrameClock {
    // Shared with the timer thread.
    std::atomic<std::uint8_t> playing{0};
    std::atomic<std::int32_t> stepLock{0};
    std::atomic<std::int32_t> subTick{0};
    std::atomic<std::int32_t> subTickBusy{0};
    std::atomic<bool> fastPlay{false};  // N12's check mark, as the timer thread reads it
    // The speed (play_speed.h), the frame period the frame timer was set for, and its ticks since
    // then: at a speed whose period is not whole milliseconds, not every tick steps. The UI thread
    // sets them while the frame timer is killed.
    std::atomic<std::int32_t> speed{kNormalSpeed};
    std::atomic<std::int32_t> tickFramePeriod{0};
    std::atomic<std::int64_t> frameTicks{0};

    // UI thread only.
    std::int32_t subTicksPerFrame = 1;
    std::int32_t glideSteps = 0;  // sub-ticks of the current frame the glide may use
    platform::TimerId frameTimer = 0;
    platform::TimerId subTickTimer = 0;

    // Timer thread: whether this frame tick is one at which a frame comes due. Fast play steps at
    // every tick of its own period.
    bool takeFrameTick() {
        const std::int64_t tick = frameTicks.fetch_add(1) + 1;
        if (fastPlay.load()) return true;
        return frameDueAtTick(tick, tickFramePeriod.load(), speed.load());
    }

    // FrameStep: 0 or more -> 1; false when held (-1).
    bool takeStepLock() {
        std::int32_t v = stepLock.load();
        do {
            if (v < 0) return false;
        } while (!stepLock.compare_exchange_weak(v, 1));
        return true;
    }
    // 0 or more -> 0; a hold stays.
    void releaseStepLock() {
        std::int32_t v = stepLock.load();
        do {
            if (v < 0) return;
        } while (!stepLock.compare_exchange_weak(v, 0));
    }
    // Waits for 0, delivering messages (which lets a running or queued step finish), then -1.
    void holdStepLock(MessageDelivery& messages) {
        for (;;) {
            std::int32_t expected = 0;
            if (stepLock.compare_exchange_strong(expected, -1)) return;
            messages.processPendingMessages();
        }
    }
};

}  // namespace sr::engine
