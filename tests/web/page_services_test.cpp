// The browser's services driving the desktop's playback object, on a clock the test moves: frames at
// the period, the glide between them, ticks missed by a slow frame step caught up over empty
// frames, a backlog of ticks after the page slept, the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "engine_fixture.h"
#include "page_services.h"

namespace sr::web {
namespace {

using engine::Playback;
using engine::PlaybackServices;
using engine::test::FrameSpec;
using engine::test::Harness;
using engine::test::RecordingSpec;

// The page's playback: the timers and messages of page_services.h, the test's view and sound. The
// view's repaint looks at the clock, as the page's view does.
struct PagePlayback {
    double now = 0;
    PageTimers timers{[this] { return now; }};
    PageMessages messages;
    Harness h;
    // Set by a test: a frame step that shows this frame (1-based) lets this much time pass.
    std::int32_t slowFrame = -1;
    double slowMs = 0;

    explicit PagePlayback(const RecordingSpec& recording) {
        h.view.onRepaint = [this] {
            if (h.pb().clock().stepLock.load() > 0 && h.pb().state().nextFrame + 1 == slowFrame) {
                now += slowMs;
                slowFrame = -1;
            }
            timers.fire();
        };
        auto file = openPlayerFile(h.writeFile(engine::test::makeSingle(recording)));
        if (!file) throw std::runtime_error(file.error().message);
        h.playback = std::make_unique<Playback>(
            PlaybackServices{timers, h.sound, h.startEvent, h.tempFiles, messages, *h.painter, h.view.ports()});
        h.pb().FormCreate(std::move(*file), BlockAccess::open(), "");
        h.pb().FormShow();
    }
    ~PagePlayback() { h.playback.reset(); }

    // The page wakes at `ms`.
    void wakeAt(double ms) {
        now = ms;
        runDue(timers, messages);
    }
    // The page wakes whenever a timer is due, up to `ms`.
    void runTo(double ms) {
        for (double due = timers.nextDue(); due >= 0 && due <= ms; due = timers.nextDue()) wakeAt(std::max(due, now));
        now = std::max(now, ms);
    }
    // The frame shown, counted from 1.
    std::int32_t frame() const { return h.playback->state().nextFrame; }
};

TEST(PageServicesTest, FramesFollowTheClock) {
    PagePlayback page(RecordingSpec{});
    EXPECT_EQ(page.frame(), 1);
    page.runTo(99);
    EXPECT_EQ(page.frame(), 1);
    for (int k = 1; k <= 5; ++k) {
        page.runTo(100.0 * k);
        EXPECT_EQ(page.frame(), 1 + k);
    }
}

TEST(PageServicesTest, TheCursorGlidesBetweenFrames) {
    RecordingSpec recording;
    recording.period = 200;  // five sub-ticks a frame
    recording.frames = {{true, false, 10, 10}, {true, false, 50, 40}, {true, false, 10, 30}};
    PagePlayback page(recording);
    page.runTo(200);
    ASSERT_EQ(page.frame(), 2);
    const int afterStep = page.h.view.repaints;
    page.runTo(399);
    EXPECT_EQ(page.frame(), 2);
    EXPECT_GT(page.h.view.repaints, afterStep);
}

// A step that takes `ticks` periods: the ticks that came due meanwhile are missed, and the catch-up
// passes over as many empty frames as it can; the pictures then go on at the period.
TEST(PageServicesTest, TicksMissedByASlowStepAreCaughtUpOverEmptyFrames) {
    const FrameSpec block{}, empty{false, false};
    struct Case {
        const char* name;
        std::vector<FrameSpec> frames;
        std::int32_t frameAfter;
    } cases[] = {
        {"empty frames passed", {block, block, empty, empty, empty, block}, 4},
        {"no empty frame, the ticks are lost", {block, block, block, block, block, block}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSpec recording;
        recording.frames = c.frames;
        PagePlayback page(recording);
        page.slowFrame = 2;
        page.slowMs = 250;  // the ticks at 200 and 300 come while the step runs
        page.runTo(100);
        EXPECT_EQ(page.frame(), c.frameAfter);
        EXPECT_EQ(page.h.pb().clock().stepLock.load(), 0);
        page.runTo(400);
        EXPECT_EQ(page.frame(), c.frameAfter + 1);
    }
}

// A page in the background sleeps: the ticks that came due meanwhile were posted, as a timer thread
// posts them to a busy window, and each shows its frame when the page wakes.
TEST(PageServicesTest, TicksPostedWhileThePageSleptAreAllShown) {
    PagePlayback page(RecordingSpec{});
    page.wakeAt(500);
    EXPECT_EQ(page.frame(), 6);
    page.runTo(600);
    EXPECT_EQ(page.frame(), 7);
}

TEST(PageServicesTest, TheEndClosesThePlaybackAndItsTimers) {
    RecordingSpec recording;
    recording.frameCount = 5;
    PagePlayback page(recording);
    page.runTo(1000);
    EXPECT_EQ(page.h.view.exits, 1);
    EXPECT_TRUE(page.h.pb().state().closed());
    EXPECT_EQ(page.timers.runningCount(), 0u);
    EXPECT_LT(page.timers.nextDue(), 0);
}

// The page keeps a section's sound in memory: its budget stands in for the desktop's free disk
// space, so that a small file claiming gigabytes of sound plays without sound, with the reason.
TEST(PageServicesTest, SoundsAboveThePageBudgetAreRefusedWithTheirSize) {
    const MemoryTempFiles files;
    const struct {
        std::int64_t bytes;
        const char* refusal;  // null: it fits
    } cases[] = {
        {0, nullptr},
        {kPageSoundBytes, nullptr},
        {kPageSoundBytes + 1, "a sound of 257 MB is more than the 256 MB the page holds for a section's sound"},
        {std::int64_t{400} << 20, "a sound of 400 MB is more than the 256 MB the page holds for a section's sound"},
        {-1, "a sound of 0 MB is more than the 256 MB the page holds for a section's sound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto room = files.checkRoomFor(c.bytes);
        if (!c.refusal) {
            EXPECT_TRUE(room);
        } else {
            ASSERT_FALSE(room);
            EXPECT_EQ(room.error().message, c.refusal);
        }
    }
}

}  // namespace
}  // namespace sr::web
