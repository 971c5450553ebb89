#include "platform/system_timer.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>

namespace sr::platform {

SystemTimerService::SystemTimerService() = default;

SystemTimerService::~SystemTimerService() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        timers_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool SystemTimerService::timeGetDevCaps(TimerCaps& caps) {
    caps.periodMin = kTimerPeriodMin;
    caps.periodMax = kTimerPeriodMax;
    return true;
}

// Linux timers already wake within a fraction of a millisecond, so there is no system-wide rate to
// raise; the begin/end pairs are only counted, to answer an unmatched end as Windows does.
bool SystemTimerService::timeBeginPeriod(std::uint32_t periodMs) {
    if (periodMs < kTimerPeriodMin || periodMs > kTimerPeriodMax) return false;
    std::lock_guard lock(mutex_);
    ++periodsBegun_[periodMs];
    return true;
}

bool SystemTimerService::timeEndPeriod(std::uint32_t periodMs) {
    std::lock_guard lock(mutex_);
    auto it = periodsBegun_.find(periodMs);
    if (it == periodsBegun_.end() || it->second == 0) return false;
    --it->second;
    return true;
}

TimerId SystemTimerService::newId() {
    // Ids grow, skipping 0 and ids still in use after a wrap-around; a killed id is not handed out
    // again soon, so a late kill of it cannot hit a new timer.
    do {
        ++lastId_;
    } while (lastId_ == 0 || timers_.count(lastId_) != 0 || lastId_ == running_);
    return lastId_;
}

TimerId SystemTimerService::timeSetEvent(std::uint32_t periodMs, std::uint32_t /*resolutionMs*/,
                                         TimerCallback callback, TimerKind kind) {
    if (periodMs < kTimerPeriodMin || periodMs > kTimerPeriodMax || !callback) return 0;
    TimerId id;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return 0;
        Timer timer;
        timer.period = std::chrono::milliseconds(periodMs);
        timer.deadline = Clock::now() + timer.period;
        timer.order = nextOrder_++;
        timer.kind = kind;
        timer.callback = std::make_shared<TimerCallback>(std::move(callback));
        id = newId();
        timers_.emplace(id, std::move(timer));
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
            threadId_ = thread_.get_id();
        }
    }
    wake_.notify_all();
    return id;
}

bool SystemTimerService::timeKillEvent(TimerId id) {
    if (id == 0) return false;  // never an id; also what running_ holds when nothing runs
    std::unique_lock lock(mutex_);
    const bool found = timers_.erase(id) != 0;
    // Inside its own callback the call cannot wait for that callback to end; erasing is enough
    // there, since the scheduler looks the timer up again before every tick.
    if (running_ == id && std::this_thread::get_id() != threadId_) {
        idle_.wait(lock, [&] { return running_ != id; });
    }
    lock.unlock();
    if (found) wake_.notify_all();
    return found;
}

void SystemTimerService::run() {
    // The default slack of 50 us would let the kernel batch our wake-ups; we want them on time.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // Like the Windows timer thread, ours should win the processor the moment a tick is due, even
    // on a busy machine: the lowest real-time priority, where the system allows it (root, or an
    // RLIMIT_RTPRIO above 0). The callbacks only count and post, so the thread never holds the
    // processor for long. Elsewhere it stays an ordinary thread.
    sched_param param{};
    param.sched_priority = 1;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);

    std::unique_lock lock(mutex_);
    while (!stopping_) {
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (next == timers_.end() || it->second.deadline < next->second.deadline ||
                (it->second.deadline == next->second.deadline && it->second.order < next->second.order)) {
                next = it;
            }
        }
        if (next == timers_.end()) {
            wake_.wait(lock);
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (next->second.deadline > now) {
            // Absolute deadline: a late wake-up does not shift the grid, and a change of the
            // timers (set, kill, stop) wakes us to look again. A copy, since the timer may be
            // killed while we wait.
            const Clock::time_point deadline = next->second.deadline;
            wake_.wait_until(lock, deadline);
            continue;
        }

        const TimerId id = next->first;
        std::shared_ptr<TimerCallback> callback = next->second.callback;
        if (next->second.kind == TimerKind::Periodic) {
            Timer& timer = next->second;
            timer.deadline += timer.period;
            if (now - timer.deadline > kMaxBacklog) {
                const auto missed = (now - timer.deadline) / timer.period + 1;
                timer.deadline += missed * timer.period;
            }
        } else {
            timers_.erase(next);
        }

        running_ = id;
        lock.unlock();
        (*callback)(id);
        callback.reset();
        lock.lock();
        running_ = 0;
        idle_.notify_all();
    }
}

}  // namespace sr::platform
