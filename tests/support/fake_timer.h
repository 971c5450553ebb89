#pragma once
// A timer service for tests: time stands still until the test advances it, and the callbacks that
// come due fire synchronously inside advance(), in deadline order, on the test's thread.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/timer.h"

namespace sr::platform {

class FakeTimerService final : public TimerService {
public:
    bool timeGetDevCaps(TimerCaps& caps) override;
    bool timeBeginPeriod(std::uint32_t periodMs) override;
    bool timeEndPeriod(std::uint32_t periodMs) override;
    TimerId timeSetEvent(std::uint32_t periodMs, std::uint32_t resolutionMs, TimerCallback callback,
                         TimerKind kind) override;
    bool timeKillEvent(TimerId id) override;

    // Moves the virtual clock forward by `ms`, firing every tick due up to and including the new
    // time. Before each callback the clock stands at that tick's deadline. Ticks with the same
    // deadline fire in the order their timers were set. Timers set or killed by a callback take
    // effect within the same advance.
    void advance(std::int64_t ms);
    std::int64_t now() const { return now_; }

    bool isRunning(TimerId id) const { return timers_.count(id) != 0; }
    std::uint32_t periodOf(TimerId id) const;  // 0 when not running
    std::size_t runningCount() const { return timers_.size(); }
    int periodsBegun(std::uint32_t periodMs) const;  // begun and not yet ended

    // Failure injection for the callers' error paths.
    bool failDevCaps = false;     // timeGetDevCaps answers false
    bool failBeginPeriod = false; // timeBeginPeriod answers false
    bool failSetEvent = false;    // timeSetEvent answers 0
    bool failKillEvent = false;   // timeKillEvent answers false (and leaves the timer running)
    bool failEndPeriod = false;   // timeEndPeriod answers false

private:
    struct Timer {
        std::uint32_t periodMs = 0;
        std::int64_t deadline = 0;
        std::uint64_t order = 0;
        TimerKind kind = TimerKind::Periodic;
        std::shared_ptr<TimerCallback> callback;
    };

    std::int64_t now_ = 0;
    std::map<TimerId, Timer> timers_;
    std::map<std::uint32_t, int> periodsBegun_;
    TimerId lastId_ = 0;
    std::uint64_t nextOrder_ = 0;
};

}  // namespace sr::platform
