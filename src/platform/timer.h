#pragma once
// Periodic millisecond timers, our stand-in for the Windows multimedia timer calls
// (timeGetDevCaps, timeBeginPeriod, timeEndPeriod, timeSetEvent, timeKillEvent). The engine uses
// exactly these five operations, with the results it gets on Windows: an id of 0 when a timer cannot
// be set, a failed kill of an unknown id, and a kill that returns only when the callback is idle.

#include <cstdint>
#include <functional>

namespace sr::platform {

using TimerId = std::uint32_t;  // 0 is never a valid id: it is the failure answer of timeSetEvent

enum class TimerKind { OneShot, Periodic };

// Called on the timer thread with the id of the timer that fired.
using TimerCallback = std::function<void(TimerId)>;

struct TimerCaps {
    std::uint32_t periodMin = 0;  // ms
    std::uint32_t periodMax = 0;  // ms
};

// Bounds of every implementation: periods of 1 ms to 1,000,000 ms (about 16 minutes).
inline constexpr std::uint32_t kTimerPeriodMin = 1;
inline constexpr std::uint32_t kTimerPeriodMax = 1'000'000;

class TimerService {
public:
    virtual ~TimerService() = default;

    // Fills `caps` and answers true.
    virtual bool timeGetDevCaps(TimerCaps& caps) = 0;
    // Asks for timer resolution `periodMs`; false (the TIMERR_NOCANDO answer) outside the caps.
    // Each successful call must be matched by a timeEndPeriod with the same value.
    virtual bool timeBeginPeriod(std::uint32_t periodMs) = 0;
    // Ends one timeBeginPeriod of the same value; false when there is none to end.
    virtual bool timeEndPeriod(std::uint32_t periodMs) = 0;

    // Starts a timer whose first tick is due `periodMs` from now and, when periodic, every
    // `periodMs` after that, on a fixed grid (no drift). `resolutionMs` is accepted for the
    // callers' sake; ticks are always scheduled at 1 ms resolution or better. Answers the timer's id,
    // or 0 when the period is outside the caps or the callback is empty.
    virtual TimerId timeSetEvent(std::uint32_t periodMs, std::uint32_t resolutionMs, TimerCallback callback,
                                 TimerKind kind) = 0;
    // Stops a timer. Answers false for an id that is not running (never set, already killed, or a
    // one-shot timer that has fired). When it returns, the timer's callback is not running and will
    // not run again; called from inside that very callback, it returns at once and the callback is
    // not called again.
    virtual bool timeKillEvent(TimerId id) = 0;
};

}  // namespace sr::platform
