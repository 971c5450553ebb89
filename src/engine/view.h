#pragma once
// What the playback engine needs from a front end, as a few small ports. A front end implements
// the ones it has and leaves the others out (null in PlaybackPorts):
//
//   DrawingSurface   the room for the picture and its repaint                     required
//   MessageBoxes     message boxes and the interface's language                   required
//   ProgressDisplay  the sound extraction's progress window                       optional
//   PlaybackWindow   the playback window's frame, size, place; ending the program optional
//   ControlWindow    the control window's showing and place                       optional
//   StateObserver    told when a part of the PlaybackState changed                optional
//
// What an absent port means is decided here, once (detached_ports.h): no progress is shown; a front
// end without a window of its own gives the picture the surface's whole room (its client size is
// the window's and the screen's) and keeps its controls always shown; an absent observer reads the
// state when it wants it. The engine never sees a widget.

#include <cstdint>
#include <string>

#include "engine/playback_state.h"
#include "engine/presentation.h"

namespace sr::engine {

struct Size {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const Size&) const = default;
};

// The window settings a player file gives its playback window (from the first section).
struct WindowSettings {
    std::uint32_t colour = 0;  // red in the lowest byte, green, blue
    std::string title;         // UTF-8; the window's caption and the application's title
    bool bordered = false;     // sizeable frame; otherwise no border at all
    bool maximized = false;
    bool positionGiven = false;  // left/top below; otherwise centred on the desktop
    std::int32_t left = 0;
    std::int32_t top = 0;
    bool operator==(const WindowSettings&) const = default;
};

// Where the display image is shown (Image1).
class DrawingSurface {
public:
    virtual ~DrawingSurface() = default;
    // The room the picture has: the playback window's client area.
    virtual Size clientSize() const = 0;
    // Image1 was moved or resized (the presentation's display area).
    virtual void displayAreaChanged(const DisplayArea& area) = 0;
    // The display image changed: repaint Image1 from it.
    virtual void repaintDisplay() = 0;
};

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // A modal message box: returns when the user has closed it. Window messages are delivered
    // while it is open (as the platform's modal loop does). A front end that shows messages
    // beside the picture returns at once.
    virtual void showMessage(const std::string& text) = 0;
    // The window's own text `source` (as the player writes it, in Chinese; numbers stand as %1,
    // %2, ...) in the language of the interface. Texts from the recording never come here.
    virtual std::string translate(const char* source) const { return source; }
};

// The sound extraction's progress window: shown with a bar of 0 .. maximum at 0, then moved and
// redrawn at once after each step, then closed.
class ProgressDisplay {
public:
    virtual ~ProgressDisplay() = default;
    virtual void beginProgress(std::int32_t maximum, const std::string& label) = 0;
    virtual void stepProgress(std::int32_t position) = 0;
    virtual void endProgress() = 0;
};

// The playback window as a window on the desktop.
class PlaybackWindow {
public:
    virtual ~PlaybackWindow() = default;
    // Colour, caption (and application title), border, window state and position, in that order.
    virtual void applyWindowSettings(const WindowSettings& settings) = 0;
    // Sizeable frame (true) or no border (false).
    virtual void setBordered(bool bordered) = 0;
    // Maximised (true) or normal (false). A borderless maximised window is the full screen.
    virtual void setMaximized(bool maximized) = 0;
    virtual void setClientSize(std::int32_t width, std::int32_t height) = 0;
    // Left and top of the window's outer frame on the screen.
    virtual void moveWindow(std::int32_t left, std::int32_t top) = 0;
    virtual void centreWindow() = 0;
    virtual Size outerSize() const = 0;
    virtual Size screenSize() const = 0;
    // The teardown is done: end the program.
    virtual void exitProgram() = 0;
};

// The control window, a window of its own beside the playback window.
class ControlWindow {
public:
    virtual ~ControlWindow() = default;
    virtual bool controlWindowVisible() const = 0;
    virtual void showControlWindow() = 0;
    virtual void closeControlWindow() = 0;
    virtual Size controlWindowSize() const = 0;  // outer size
    virtual void moveControlWindow(std::int32_t left, std::int32_t top) = 0;
};

// Told, on the UI thread, each time a part of the state changed; `state` is Playback::state().
// What the windows must show at once (the frame label, the catch-up progress) is shown before this
// returns.
class StateObserver {
public:
    virtual ~StateObserver() = default;
    virtual void stateChanged(const PlaybackState& state, StateChange change) = 0;
};

// The ports a front end gives the playback object. All of them must outlive it.
struct PlaybackPorts {
    DrawingSurface& surface;
    MessageBoxes& messageBoxes;
    ProgressDisplay* progress = nullptr;
    PlaybackWindow* window = nullptr;
    ControlWindow* controlWindow = nullptr;
    StateObserver* observer = nullptr;
};

}  // namespace sr::engine
