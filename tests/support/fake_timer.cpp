/*
 * Runs timers on a virtual clock that moves only inside advance(). timeSetEvent stores each timer
 * with an absolute deadline and a running order number; advance() keeps picking the earliest
 * deadline, sets the clock to it and runs the callback on the calling thread. There is no locking,
 * so all calls have to come from one thread.
 */
#include "support/fake_timer.h"

namespace sr::platform {

bool FakeTimerService::timeGetDevCaps(TimerCaps& caps) {
    if (failDevCaps) return false;
    caps.periodMin = kTimerPeriodMin;
    caps.periodMax = kTimerPeriodMax;
    return true;
}

bool FakeTimerService::timeBeginPeriod(std::uint32_t periodMs) {
    if (failBeginPeriod || periodMs < kTimerPeriodMin || periodMs > kTimerPeriodMax) return false;
    ++periodsBegun_[periodMs];
    return true;
}

// An end counts only against a begin of the same period: after one begin of 5, the first end of 5
// succeeds and a second returns false.
bool FakeTimerService::timeEndPeriod(std::uint32_t periodMs) {
    auto it = periodsBegun_.find(periodMs);
    if (failEndPeriod || it == periodsBegun_.end() || it->second == 0) return false;
    --it->second;
    return true;
}

int FakeTimerService::periodsBegun(std::uint32_t periodMs) const {
    auto it = periodsBegun_.find(periodMs);
    return it == periodsBegun_.end() ? 0 : it->second;
}

TimerId FakeTimerService::timeSetEvent(std::uint32_t periodMs, std::uint32_t /*resolutionMs*/,
                                       TimerCallback callback, TimerKind kind) {
    if (failSetEvent || periodMs < kTimerPeriodMin || periodMs > kTimerPeriodMax || !callback) return 0;
    // Id 0 means failure, so the counter skips it on wrapping, along with ids still running.
    do {
        ++lastId_;
    } while (lastId_ == 0 || timers_.count(lastId_) != 0);
    Timer timer;
    timer.periodMs = periodMs;
    timer.deadline = now_ + periodMs;
    timer.order = nextOrder_++;
    timer.kind = kind;
    timer.callback = std::make_shared<TimerCallback>(std::move(callback));
    timers_.emplace(lastId_, std::move(timer));
    return lastId_;
}

bool FakeTimerService::timeKillEvent(TimerId id) {
    if (failKillEvent) return false;
    return timers_.erase(id) != 0;
}

std::uint32_t FakeTimerService::periodOf(TimerId id) const {
    auto it = timers_.find(id);
    return it == timers_.end() ? 0 : it->second.periodMs;
}

void FakeTimerService::advance(std::int64_t ms) {
    const std::int64_t target = now_ + ms;
    for (;;) {
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (next == timers_.end() || it->second.deadline < next->second.deadline ||
                (it->second.deadline == next->second.deadline && it->second.order < next->second.order)) {
                next = it;
            }
        }
        if (next == timers_.end() || next->second.deadline > target) break;

        const TimerId id = next->first;
        now_ = next->second.deadline;
        // The timer is rescheduled or erased before its callback runs, so the callback may kill
        // it; this shared copy keeps the function alive meanwhile. With period 10 set at 0,
        // advance(25) fires at 10 and 20 and leaves the deadline at 30.
        std::shared_ptr<TimerCallback> callback = next->second.callback;
        if (next->second.kind == TimerKind::Periodic) {
            next->second.deadline += next->second.periodMs;
        } else {
            timers_.erase(next);
        }
        (*callback)(id);
    }
    now_ = target;
}

}  // namespace sr::platform
