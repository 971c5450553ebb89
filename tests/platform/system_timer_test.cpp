// The real timer service. Timing on a shared, loaded machine is loose, so these tests count ticks
// against the time that passed and check ordering guarantees, never how punctual a tick was (the
// timer benchmark measures that).

#include "platform/system_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace sr::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waits until `done` holds, for at most `limit`.
template <class Pred>
bool waitFor(Pred done, std::chrono::milliseconds limit = 10s) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(SystemTimer, CapsAndResolutionPeriodsAsTheEngineAsksForThem) {
    SystemTimerService timers;
    TimerCaps caps;
    ASSERT_TRUE(timers.timeGetDevCaps(caps));
    EXPECT_EQ(caps.periodMin, 1u);
    EXPECT_GE(caps.periodMax, 1000u);
    EXPECT_TRUE(timers.timeBeginPeriod(1));
    EXPECT_TRUE(timers.timeBeginPeriod(1));
    EXPECT_TRUE(timers.timeEndPeriod(1));
    EXPECT_TRUE(timers.timeEndPeriod(1));
    EXPECT_FALSE(timers.timeEndPeriod(1)) << "an end without a begin";
    EXPECT_FALSE(timers.timeBeginPeriod(0));
}

TEST(SystemTimer, RefusesAZeroPeriodAndAnEmptyCallback) {
    SystemTimerService timers;
    EXPECT_EQ(timers.timeSetEvent(0, 1, [](TimerId) {}, TimerKind::Periodic), 0u);
    EXPECT_EQ(timers.timeSetEvent(kTimerPeriodMax + 1, 1, [](TimerId) {}, TimerKind::Periodic), 0u);
    EXPECT_EQ(timers.timeSetEvent(10, 1, TimerCallback(), TimerKind::Periodic), 0u);
    EXPECT_FALSE(timers.timeKillEvent(0));
    EXPECT_FALSE(timers.timeKillEvent(12345));
}

// Ticks follow a fixed grid: a callback that takes a third of a period does not stretch it, and
// ticks that fell due while one ran late still come, so the count keeps pace with the clock.
TEST(SystemTimer, PeriodicTicksKeepPaceWithTheClockWhateverTheCallbackCosts) {
    SystemTimerService timers;
    std::atomic<int> ticks{0};
    std::atomic<TimerId> seen{0};
    // Taken before the timer exists, so that the grid (which starts inside timeSetEvent) lies
    // within the measured time even when this thread is held up between the two.
    const auto start = Clock::now();
    const TimerId id = timers.timeSetEvent(10, 1, [&](TimerId fired) {
        seen = fired;
        // Every tick costs a third of a period, and one tick costs ten periods.
        std::this_thread::sleep_for(++ticks == 5 ? 100ms : 3ms);
    }, TimerKind::Periodic);
    ASSERT_NE(id, 0u);
    std::this_thread::sleep_for(600ms);
    ASSERT_TRUE(timers.timeKillEvent(id));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(seen.load(), id);
    // A timer that waited a period after each callback would give about 500 / 13 = 38 ticks.
    EXPECT_GE(ticks.load(), elapsed / 10 - 8);
    EXPECT_LE(ticks.load(), elapsed / 10 + 1);
}

TEST(SystemTimer, ABacklogOverASecondIsDroppedNotReplayed) {
    SystemTimerService timers;
    std::atomic<int> ticks{0};
    std::atomic<bool> blocked{false};
    const TimerId id = timers.timeSetEvent(20, 1, [&](TimerId) {
        if (++ticks == 1) {
            std::this_thread::sleep_for(1500ms);
            blocked = true;
        }
    }, TimerKind::Periodic);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitFor([&] { return blocked.load(); }));
    const auto start = Clock::now();
    const int after = ticks.load();
    std::this_thread::sleep_for(5ms);
    const int more = ticks.load() - after;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Replaying would fire some 70 ticks at once here.
    EXPECT_LE(more, elapsed / 20 + 3);
    timers.timeKillEvent(id);
}

TEST(SystemTimer, OneShotFiresOnceAndIsGoneAfterwards) {
    SystemTimerService timers;
    std::atomic<int> ticks{0};
    const TimerId id = timers.timeSetEvent(5, 1, [&](TimerId) { ++ticks; }, TimerKind::OneShot);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitFor([&] { return ticks.load() == 1; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ticks.load(), 1);
    EXPECT_FALSE(timers.timeKillEvent(id));
}

// After the kill returns, the callback is not running and never runs again, even when it was in
// the middle of a slow tick at the time of the kill.
TEST(SystemTimer, KillWaitsForARunningCallbackAndStopsTheTimer) {
    SystemTimerService timers;
    std::atomic<bool> inside{false};
    std::atomic<int> ticks{0};
    const TimerId id = timers.timeSetEvent(2, 1, [&](TimerId) {
        inside = true;
        ++ticks;
        std::this_thread::sleep_for(30ms);
        inside = false;
    }, TimerKind::Periodic);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitFor([&] { return inside.load(); }));
    ASSERT_TRUE(timers.timeKillEvent(id));
    EXPECT_FALSE(inside.load());
    const int after = ticks.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ticks.load(), after);
    EXPECT_FALSE(timers.timeKillEvent(id)) << "a second kill";
}

TEST(SystemTimer, ACallbackMayKillItselfOrAnotherTimerAndSetANewOne) {
    SystemTimerService timers;
    std::atomic<int> selfTicks{0}, otherTicks{0}, newTicks{0};
    std::atomic<TimerId> other{0};
    std::atomic<bool> killedSelf{false}, killedOther{false};
    other = timers.timeSetEvent(3, 1, [&](TimerId) { ++otherTicks; }, TimerKind::Periodic);
    ASSERT_NE(other.load(), 0u);
    const TimerId self = timers.timeSetEvent(5, 1, [&](TimerId me) {
        if (++selfTicks == 3) {
            killedOther = timers.timeKillEvent(other);
            killedSelf = timers.timeKillEvent(me);  // must not wait for itself
            timers.timeSetEvent(2, 1, [&](TimerId) { ++newTicks; }, TimerKind::OneShot);
        }
    }, TimerKind::Periodic);
    ASSERT_NE(self, 0u);
    ASSERT_TRUE(waitFor([&] { return newTicks.load() == 1; }));
    EXPECT_TRUE(killedSelf.load());
    EXPECT_TRUE(killedOther.load());
    const int self1 = selfTicks.load(), other1 = otherTicks.load();
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(selfTicks.load(), 3);
    EXPECT_EQ(selfTicks.load(), self1);
    EXPECT_EQ(otherTicks.load(), other1);
    EXPECT_FALSE(timers.timeKillEvent(self));
}

TEST(SystemTimer, DestroyingTheServiceStopsTimersStillSet) {
    std::atomic<int> ticks{0};
    {
        SystemTimerService timers;
        ASSERT_NE(timers.timeSetEvent(1, 1, [&](TimerId) { ++ticks; }, TimerKind::Periodic), 0u);
        ASSERT_TRUE(waitFor([&] { return ticks.load() > 0; }));
    }
    const int after = ticks.load();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ticks.load(), after);
}

}  // namespace
}  // namespace sr::platform
