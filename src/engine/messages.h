#pragma once
// The playback window's two private messages and how they reach it. WM_FRAMESTEP is posted by the
// frame timer (the timer thread never waits for it); WM_SUBTICK is sent by the sub-tick timer,
// which waits until the UI thread has run the glide step. Seeks and restart run their frame step
// by calling FrameStep directly on the UI thread, which is what a synchronous send amounts to.

#include <cstdint>

namespace sr::engine {

inline constexpr std::uint32_t WM_FRAMESTEP = 1040;  // WM_USER + 16
inline constexpr std::uint32_t WM_SUBTICK = 1041;    // WM_USER + 17

// The receiver of both messages: the playback object, on the UI thread.
class MessageHandler {
public:
    virtual ~MessageHandler() = default;
    virtual void FrameStep() = 0;
    virtual void GlideStep() = 0;
};

class MessageDelivery {
public:
    virtual ~MessageDelivery() = default;

    // The handler both messages go to; set on the UI thread before any timer runs.
    virtual void attach(MessageHandler* handler) = 0;
    // Any thread: queues one WM_FRAMESTEP for the UI thread and returns at once.
    virtual void postFrameStep() = 0;
    // Timer thread: has the UI thread run GlideStep and returns when it has (on the UI thread
    // itself: runs it at once). While sends are abandoned it returns without delivering.
    virtual void sendSubTick() = 0;
    // UI thread: delivers the messages waiting for it (the holds that wait for the frame step's
    // lock to come free).
    virtual void processPendingMessages() = 0;
    // UI thread, around killing the sub-tick timer: a send that is waiting gives up at once and no
    // new one is made, so that the kill (which waits for the timer's callback to return) cannot
    // wait for the UI thread that is making it.
    virtual void setSendsAbandoned(bool abandoned) = 0;
};

}  // namespace sr::engine
