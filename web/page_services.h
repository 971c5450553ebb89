#pragma once
// The services the playback object works through in a page, where there is one thread: timers on a
// clock the page reads, fired when the page wakes the core; frame steps that wait until they are
// delivered; no start event; sound files in memory. Plain C++ (the tests build it natively).
//
// How time passes: `PageTimers::fire` fires the ticks that came due while the core slept, in order;
// the frame steps they posted are delivered after that, one after another, as the desktop's UI
// thread takes the messages its timer thread posted. A frame step calls `fire` again once it has
// drawn its picture (through the view's repaint): the ticks that came due while it ran find the
// step's lock taken and count as missed, as on the desktop, and the catch-up over empty frames takes
// them. A sub-tick runs the glide at once.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/messages.h"
#include "platform/start_event.h"
#include "platform/temp_files.h"
#include "platform/timer.h"

namespace sr::web {

class PageTimers final : public platform::TimerService {
public:
    // `clock`: milliseconds on the page's clock.
    explicit PageTimers(std::function<double()> clock) : clock_(std::move(clock)) {}

    bool timeGetDevCaps(platform::TimerCaps& caps) override {
        caps.periodMin = platform::kTimerPeriodMin;
        caps.periodMax = platform::kTimerPeriodMax;
        return true;
    }
    bool timeBeginPeriod(std::uint32_t periodMs) override {
        if (periodMs < platform::kTimerPeriodMin || periodMs > platform::kTimerPeriodMax) return false;
        ++periods_[periodMs];
        return true;
    }
    bool timeEndPeriod(std::uint32_t periodMs) override {
        auto it = periods_.find(periodMs);
        if (it == periods_.end() || it->second == 0) return false;
        --it->second;
        return true;
    }
    platform::TimerId timeSetEvent(std::uint32_t periodMs, std::uint32_t, platform::TimerCallback callback,
                                   platform::TimerKind kind) override {
        if (periodMs < platform::kTimerPeriodMin || periodMs > platform::kTimerPeriodMax || !callback) return 0;
        do {
            ++lastId_;
        } while (lastId_ == 0 || timers_.count(lastId_) != 0);
        timers_.emplace(lastId_, Timer{periodMs, now() + periodMs, nextOrder_++, kind,
                                       std::make_shared<platform::TimerCallback>(std::move(callback))});
        return lastId_;
    }
    bool timeKillEvent(platform::TimerId id) override { return timers_.erase(id) != 0; }

    // Fires every tick due by now, oldest first (ticks due at the same time in the order their
    // timers were set). A call from inside a timer's callback does nothing.
    void fire() {
        if (firing_) return;
        const double until = now();
        for (;;) {
            auto next = timers_.end();
            for (auto it = timers_.begin(); it != timers_.end(); ++it) {
                if (next == timers_.end() || it->second.deadline < next->second.deadline ||
                    (it->second.deadline == next->second.deadline && it->second.order < next->second.order))
                    next = it;
            }
            if (next == timers_.end() || next->second.deadline > until) break;
            const platform::TimerId id = next->first;
            std::shared_ptr<platform::TimerCallback> callback = next->second.callback;
            if (next->second.kind == platform::TimerKind::Periodic)
                next->second.deadline += next->second.periodMs;
            else
                timers_.erase(next);
            firing_ = true;
            (*callback)(id);
            firing_ = false;
        }
    }

    // When the next tick is due on the page's clock; -1 when no timer runs.
    double nextDue() const {
        double due = -1;
        for (const auto& [id, timer] : timers_)
            if (due < 0 || timer.deadline < due) due = timer.deadline;
        return due;
    }

    double now() const { return clock_(); }
    std::size_t runningCount() const { return timers_.size(); }

private:
    struct Timer {
        std::uint32_t periodMs = 0;
        double deadline = 0;
        std::uint64_t order = 0;
        platform::TimerKind kind = platform::TimerKind::Periodic;
        std::shared_ptr<platform::TimerCallback> callback;
    };
    std::function<double()> clock_;
    std::map<platform::TimerId, Timer> timers_;
    std::map<std::uint32_t, int> periods_;
    platform::TimerId lastId_ = 0;
    std::uint64_t nextOrder_ = 0;
    bool firing_ = false;
};

// Posted frame steps wait until they are delivered; a sub-tick runs the glide at once.
class PageMessages final : public engine::MessageDelivery {
public:
    void attach(engine::MessageHandler* handler) override { handler_ = handler; }
    void postFrameStep() override { ++frameSteps_; }
    void sendSubTick() override {
        if (!abandoned_ && handler_) handler_->GlideStep();
    }
    void processPendingMessages() override {
        while (frameSteps_ > 0 && handler_) {
            --frameSteps_;
            handler_->FrameStep();
        }
    }
    void setSendsAbandoned(bool abandoned) override { abandoned_ = abandoned; }

private:
    engine::MessageHandler* handler_ = nullptr;
    std::int64_t frameSteps_ = 0;
    bool abandoned_ = false;
};

// No other program waits for a page's section starts.
class NoStartEvent final : public platform::StartEvent {
public:
    bool signal(const std::string&) override { return false; }
};

// The most a section's sound may take in the page's memory: its WAV file as unpacked, and again
// its samples as decoded to 16 bits (the page's Web Audio buffer then holds twice as much, as
// 32-bit floats). About 25 minutes of 44.1 kHz stereo. A few hundred kilobytes of file can claim
// gigabytes of sound; above this the page plays without sound and says why, as the desktop does
// when its temporary directory has no room.
inline constexpr std::int64_t kPageSoundBytes = std::int64_t{256} << 20;

// Whether a sound of `bytes` fits into the page's budget; an error that says how much it is and
// what the budget is otherwise.
inline Result<void> checkPageSoundBytes(std::int64_t bytes) {
    if (bytes >= 0 && bytes <= kPageSoundBytes) return {};
    constexpr std::int64_t kMiB = std::int64_t{1} << 20;
    const std::int64_t megabytes = bytes < 0 ? 0 : bytes / kMiB + (bytes % kMiB > 0 ? 1 : 0);
    return makeError("a sound of " + std::to_string(megabytes) + " MB is more than the " +
                         std::to_string(kPageSoundBytes / kMiB) + " MB the page holds for a section's sound",
                     ErrorKind::Io);
}

// The sections' sound files in the page's in-memory file system, removed with the store.
class MemoryTempFiles final : public platform::ListedTempFiles {
public:
    MemoryTempFiles() = default;
    ~MemoryTempFiles() override { removeAll(); }
    MemoryTempFiles(const MemoryTempFiles&) = delete;
    MemoryTempFiles& operator=(const MemoryTempFiles&) = delete;

    std::string soundFilePath(int section) const override { return "/tmp/" + platform::soundFileName(section); }
    // The files live in the page's memory: the room is the page's sound budget.
    Result<void> checkRoomFor(std::int64_t bytes) const override { return checkPageSoundBytes(bytes); }
};

// Wakes the playback: the ticks that came due fire, then the frame steps they posted run.
inline void runDue(PageTimers& timers, PageMessages& messages) {
    timers.fire();
    messages.processPendingMessages();
}

}  // namespace sr::web
