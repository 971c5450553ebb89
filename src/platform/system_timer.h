#pragma once
// The real timer service: one scheduler thread runs every timer's callback, one at a time, against
// absolute deadlines on the steady clock.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/timer.h"

namespace sr::platform {

class SystemTimerService final : public TimerService {
public:
    SystemTimerService();
    // Stops the scheduler thread; timers still set are dropped. Must not run inside a callback.
    ~SystemTimerService() override;

    SystemTimerService(const SystemTimerService&) = delete;
    SystemTimerService& operator=(const SystemTimerService&) = delete;

    bool timeGetDevCaps(TimerCaps& caps) override;
    bool timeBeginPeriod(std::uint32_t periodMs) override;
    bool timeEndPeriod(std::uint32_t periodMs) override;
    TimerId timeSetEvent(std::uint32_t periodMs, std::uint32_t resolutionMs, TimerCallback callback,
                         TimerKind kind) override;
    bool timeKillEvent(TimerId id) override;

    // A periodic tick that comes due while the scheduler is behind (a callback that blocked, a
    // starved thread) still fires, late and back to back with the others, so that the number of
    // ticks keeps pace with the clock. Only a backlog older than this is dropped: the grid then
    // moves on to its next deadline that has not passed.
    static constexpr std::chrono::milliseconds kMaxBacklog{1000};

private:
    using Clock = std::chrono::steady_clock;

    struct Timer {
        Clock::duration period{};
        Clock::time_point deadline{};
        std::uint64_t order = 0;  // setting order: breaks ties between equal deadlines
        TimerKind kind = TimerKind::Periodic;
        std::shared_ptr<TimerCallback> callback;  // shared so that a kill during the call is safe
    };

    void run();
    TimerId newId();

    std::mutex mutex_;
    std::condition_variable wake_;  // the scheduler: timers changed or stopping
    std::condition_variable idle_;  // killers: the running callback returned
    std::map<TimerId, Timer> timers_;
    std::map<std::uint32_t, int> periodsBegun_;
    TimerId lastId_ = 0;
    std::uint64_t nextOrder_ = 0;
    TimerId running_ = 0;  // id whose callback runs now, 0 when none
    bool stopping_ = false;
    std::thread thread_;
    std::thread::id threadId_;
};

}  // namespace sr::platform
