#pragma once
// What the playback object does with a port its front end left out (see view.h): these stand in
// for it, so that the engine's code never asks whether a port is there.

#include "engine/view.h"

namespace sr::engine {

class NoProgressDisplay final : public ProgressDisplay {
public:
    void beginProgress(std::int32_t, const std::string&) override {}
    void stepProgress(std::int32_t) override {}
    void endProgress() override {}
};

// A front end without windows of its own (the page): the surface's room is the whole window and
// the whole screen, so that full screen lays the picture out in the same room; the controls stand
// beside the picture all the time, so the control window counts as shown and is never moved.
class DetachedWindows final : public PlaybackWindow, public ControlWindow {
public:
    explicit DetachedWindows(const DrawingSurface& surface) : surface_(surface) {}

    void applyWindowSettings(const WindowSettings&) override {}
    void setBordered(bool) override {}
    void setMaximized(bool) override {}
    void setClientSize(std::int32_t, std::int32_t) override {}
    void moveWindow(std::int32_t, std::int32_t) override {}
    void centreWindow() override {}
    Size outerSize() const override { return surface_.clientSize(); }
    Size screenSize() const override { return surface_.clientSize(); }
    void exitProgram() override {}

    bool controlWindowVisible() const override { return true; }
    void showControlWindow() override {}
    void closeControlWindow() override {}
    Size controlWindowSize() const override { return {}; }
    void moveControlWindow(std::int32_t, std::int32_t) override {}

private:
    const DrawingSurface& surface_;
};

}  // namespace sr::engine
