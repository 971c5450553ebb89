// Punctuality of the periodic timers: how late each tick fires against its absolute deadline
// (start + k × period), at the frame periods recordings use. Also the engine's pair at a frame
// period of 333 ms: the frame timer and the 41 ms sub-tick timer on the same scheduler thread.
// Lateness is measured from just before timeSetEvent, so it includes the few microseconds that
// call takes. A timer that drifted would show lateness growing from the first tick to the last.
//
// Run: build/release/bench/timer_bench [seconds per scenario, default 10]
// Goal: 99th percentile under 2 ms on an idle machine.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/system_timer.h"

namespace {

using Clock = std::chrono::steady_clock;
using sr::platform::SystemTimerService;
using sr::platform::TimerId;
using sr::platform::TimerKind;

// Records the arrival time of every tick of one timer.
struct TickLog {
    explicit TickLog(std::size_t capacity) : arrivals(capacity) {}
    std::vector<Clock::time_point> arrivals;
    std::atomic<std::size_t> count{0};

    void record() {
        const std::size_t i = count.load(std::memory_order_relaxed);
        if (i < arrivals.size()) arrivals[i] = Clock::now();
        count.store(i + 1, std::memory_order_release);
    }
};

// Nearest-rank percentile: with 100 ticks the 99th is the second latest, with 30 the latest.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
    return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

void report(const char* name, std::uint32_t periodMs, Clock::time_point start, const TickLog& log) {
    const std::size_t n = std::min(log.count.load(), log.arrivals.size());
    std::vector<double> lateMs(n);
    double sum = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const Clock::time_point deadline = start + std::chrono::milliseconds(periodMs) * static_cast<long>(k + 1);
        lateMs[k] = std::chrono::duration<double, std::milli>(log.arrivals[k] - deadline).count();
        sum += lateMs[k];
    }
    const double mean = n > 0 ? sum / static_cast<double>(n) : 0;
    const auto over2 = std::count_if(lateMs.begin(), lateMs.end(), [](double ms) { return ms > 2.0; });
    std::printf("%-22s period %4u ms  ticks %5zu  lateness ms: mean %6.3f  p50 %6.3f  p99 %6.3f  max %6.3f  "
                "first %6.3f  last %6.3f  over 2 ms: %zd\n",
                name, periodMs, n, mean, percentile(lateMs, 50), percentile(lateMs, 99),
                n > 0 ? *std::max_element(lateMs.begin(), lateMs.end()) : 0.0, n > 0 ? lateMs.front() : 0.0,
                n > 0 ? lateMs.back() : 0.0, static_cast<std::ptrdiff_t>(over2));
}

void runAlone(std::uint32_t periodMs, int seconds) {
    SystemTimerService timers;
    TickLog log(static_cast<std::size_t>(seconds) * 1000 / periodMs + 16);
    const Clock::time_point start = Clock::now();
    const TimerId id = timers.timeSetEvent(periodMs, 1, [&](TimerId) { log.record(); }, TimerKind::Periodic);
    if (id == 0) {
        std::fprintf(stderr, "timeSetEvent failed\n");
        std::exit(1);
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds) + std::chrono::milliseconds(periodMs / 2));
    timers.timeKillEvent(id);
    report("alone", periodMs, start, log);
}

// The engine's two timers at P = 333: frames every 333 ms, sub-ticks every 333 / 8 = 41 ms.
void runEnginePair(int seconds) {
    SystemTimerService timers;
    TickLog frames(static_cast<std::size_t>(seconds) * 1000 / 333 + 16);
    TickLog subTicks(static_cast<std::size_t>(seconds) * 1000 / 41 + 16);
    const Clock::time_point start = Clock::now();
    const TimerId frame = timers.timeSetEvent(333, 1, [&](TimerId) { frames.record(); }, TimerKind::Periodic);
    const Clock::time_point subStart = Clock::now();
    const TimerId sub = timers.timeSetEvent(41, 1, [&](TimerId) { subTicks.record(); }, TimerKind::Periodic);
    std::this_thread::sleep_for(std::chrono::seconds(seconds) + std::chrono::milliseconds(200));
    timers.timeKillEvent(frame);
    timers.timeKillEvent(sub);
    report("pair: frame timer", 333, start, frames);
    report("pair: sub-tick timer", 41, subStart, subTicks);
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    std::string load;
    std::getline(std::ifstream("/proc/loadavg"), load);
    std::printf("timer lateness against absolute deadlines, %d s per scenario (load average %s)\n", seconds,
                load.c_str());
    runAlone(100, seconds);
    runAlone(333, seconds);
    runEnginePair(seconds);
    return 0;
}
