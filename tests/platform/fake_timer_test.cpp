// The timer service that tests drive by hand.

#include "support/fake_timer.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace sr::platform {
namespace {

using Tick = std::pair<std::int64_t, TimerId>;  // virtual time, timer

// The engine's pair of timers at a frame period of 333 ms: frames every 333 ms and sub-ticks every
// 41 ms, merged by deadline; the frame timer was set first, so it wins a tie.
TEST(FakeTimer, TicksFireInDeadlineOrderAtTheirDeadlines) {
    FakeTimerService timers;
    std::vector<Tick> fired;
    auto record = [&](TimerId id) { fired.emplace_back(timers.now(), id); };
    const TimerId frame = timers.timeSetEvent(333, 1, record, TimerKind::Periodic);
    const TimerId sub = timers.timeSetEvent(41, 1, record, TimerKind::Periodic);
    ASSERT_NE(frame, 0u);
    ASSERT_NE(sub, frame);

    // Ends between the sub-tick at 287 and the one due at 328, so the second call has to pick up
    // deadlines left over from the first rather than count afresh from 300.
    timers.advance(300);
    timers.advance(400);  // to 700
    std::vector<Tick> want;
    // Both timers were set at time 0, so deadlines are plain multiples of the periods: frames at
    // 333 and 666, sub-ticks from 41 up to 17 * 41 = 697.
    for (std::int64_t t = 1; t <= 700; ++t) {
        if (t % 333 == 0) want.emplace_back(t, frame);
        if (t % 41 == 0) want.emplace_back(t, sub);
    }
    // Each pair holds now() as read inside the callback, so the clock must stand at the deadline
    // (333, say) while a timer fires, not already at the end of the advance.
    EXPECT_EQ(fired, want);
    EXPECT_EQ(timers.now(), 700);
}

// At 20 ms both timers are due. The first one set goes first, although the other has the shorter
// period and has already fired once at 10 ms: hence b, a, b.
TEST(FakeTimer, EqualDeadlinesFireInTheOrderTheTimersWereSet) {
    FakeTimerService timers;
    std::vector<TimerId> fired;
    const TimerId a = timers.timeSetEvent(20, 1, [&](TimerId id) { fired.push_back(id); }, TimerKind::Periodic);
    const TimerId b = timers.timeSetEvent(10, 1, [&](TimerId id) { fired.push_back(id); }, TimerKind::Periodic);
    timers.advance(20);
    EXPECT_EQ(fired, (std::vector<TimerId>{b, a, b}));
}

TEST(FakeTimer, CallbacksThatKillOrSetTimersActWithinTheSameAdvance) {
    FakeTimerService timers;
    std::vector<Tick> fired;
    // Stays 0 until the callback below has run, so the check after the advance also shows that the
    // switch took place.
    TimerId fast = 0;
    // At 30 ms the frame timer switches to a fast period of 6 ms, as fast play does.
    const TimerId normal = timers.timeSetEvent(30, 1, [&](TimerId me) {
        fired.emplace_back(timers.now(), me);
        EXPECT_TRUE(timers.timeKillEvent(me));
        // The new period counts from the virtual time of the callback, 30 ms, which gives 36, 42
        // and 48 within the advance to 50; the next, 54, lies beyond it.
        fast = timers.timeSetEvent(6, 1, [&](TimerId id) { fired.emplace_back(timers.now(), id); }, TimerKind::Periodic);
    }, TimerKind::Periodic);
    timers.advance(50);
    ASSERT_NE(fast, 0u);
    EXPECT_EQ(fired, (std::vector<Tick>{{30, normal}, {36, fast}, {42, fast}, {48, fast}}));
    EXPECT_FALSE(timers.isRunning(normal));
    EXPECT_EQ(timers.periodOf(fast), 6u);
}

// The advance covers ten times the delay. After its single tick the timer is gone, so killing it
// reports failure just as for an unknown one.
TEST(FakeTimer, OneShotFiresOnce) {
    FakeTimerService timers;
    int ticks = 0;
    const TimerId id = timers.timeSetEvent(10, 1, [&](TimerId) { ++ticks; }, TimerKind::OneShot);
    timers.advance(100);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(timers.isRunning(id));
    EXPECT_FALSE(timers.timeKillEvent(id));
}

// A flag holds until the test clears it. A refused call must leave the state as it was: no period
// counted after a failed begin, the timer still running after a failed kill, and the begun period
// still there to be ended after a failed end. The last call fails without a flag, because the one
// begin has been matched.
TEST(FakeTimer, FailuresCanBeInjectedForEachCall) {
    FakeTimerService timers;
    TimerCaps caps;
    timers.failDevCaps = true;
    EXPECT_FALSE(timers.timeGetDevCaps(caps));
    timers.failBeginPeriod = true;
    EXPECT_FALSE(timers.timeBeginPeriod(1));
    EXPECT_EQ(timers.periodsBegun(1), 0);
    timers.failSetEvent = true;
    EXPECT_EQ(timers.timeSetEvent(10, 1, [](TimerId) {}, TimerKind::Periodic), 0u);
    timers.failSetEvent = false;
    const TimerId id = timers.timeSetEvent(10, 1, [](TimerId) {}, TimerKind::Periodic);
    timers.failKillEvent = true;
    EXPECT_FALSE(timers.timeKillEvent(id));
    EXPECT_TRUE(timers.isRunning(id));
    timers.failBeginPeriod = false;
    ASSERT_TRUE(timers.timeBeginPeriod(1));
    timers.failEndPeriod = true;
    EXPECT_FALSE(timers.timeEndPeriod(1));
    timers.failEndPeriod = false;
    EXPECT_TRUE(timers.timeEndPeriod(1));
    EXPECT_FALSE(timers.timeEndPeriod(1));
}

}  // namespace
}  // namespace sr::platform
