#pragma once
// Work that must wait until the playback object is no longer in the middle of something.
//
// A frame step, a section preparation and a seek run on the UI thread from start to end, but a
// modal message box inside any of them runs the event loop, which delivers what arrived meanwhile:
// queued frame steps, a resize, the window's close, a section chosen from the menu. Run there, they
// would find a half-made state (a frame reader being replaced, a step below them on the stack).
// So while the playback is busy they are only noted here, and done when the outermost busy
// operation has ended: the frame steps posted again, the rest run in turn.

#include <cstdint>

namespace sr::engine {

class HeldWork {
public:
    // Marks the playback busy for its lifetime; `box` for a modal message box.
    class Busy {
    public:
        Busy(HeldWork& held, bool box = false) : held_(held), box_(box) {
            ++held_.depth_;
            if (box_) ++held_.boxes_;
        }
        ~Busy() {
            --held_.depth_;
            if (box_) --held_.boxes_;
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        HeldWork& held_;
        bool box_;
    };

    bool busy() const { return depth_ > 0; }
    // A message box is open: a frame step delivered now must not run, even one that a seek in the
    // same operation would be allowed to call.
    bool inMessageBox() const { return boxes_ > 0; }
    // Something is held.
    bool any() const { return frameSteps > 0 || resize || close || section >= 0; }

    std::int32_t frameSteps = 0;  // frame steps delivered while busy: posted again
    bool resize = false;          // the window was resized
    bool close = false;           // the window was closed
    std::int32_t section = -1;    // a section was chosen (0-based)

private:
    std::int32_t depth_ = 0;
    std::int32_t boxes_ = 0;
};

}  // namespace sr::engine
