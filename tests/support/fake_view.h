#pragma once
// A view for tests and benchmarks: records what the engine shows, answers the size questions from
// fields the test sets, and lets a test act at the moments a real window would deliver messages
// (while a message box is open) or be resized.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/view.h"

namespace sr::engine {

class FakeView final : public DrawingSurface,
                       public MessageBoxes,
                       public ProgressDisplay,
                       public PlaybackWindow,
                       public ControlWindow,
                       public StateObserver {
public:
    // Every port, as the Qt windows give them.
    PlaybackPorts ports() { return {*this, *this, this, this, this, this}; }

    // --- DrawingSurface ---
    Size clientSize() const override { return client; }
    void displayAreaChanged(const DisplayArea& area) override { displayArea = area; }
    void repaintDisplay() override {
        ++repaints;
        if (onRepaint) onRepaint();
    }

    // --- PlaybackWindow ---
    void applyWindowSettings(const WindowSettings& settings) override;
    void setBordered(bool on) override;
    void setMaximized(bool on) override;
    void setClientSize(std::int32_t width, std::int32_t height) override;
    void moveWindow(std::int32_t left, std::int32_t top) override;
    void centreWindow() override { ++centred; }
    Size outerSize() const override { return outer; }
    Size screenSize() const override { return screen; }
    void exitProgram() override { ++exits; }

    // --- ControlWindow ---
    bool controlWindowVisible() const override { return controlVisible; }
    void showControlWindow() override { controlVisible = true; }
    void closeControlWindow() override { controlVisible = false; }
    Size controlWindowSize() const override { return controlSize; }
    void moveControlWindow(std::int32_t left, std::int32_t top) override;

    // --- StateObserver: recorded below as the windows would show it ---
    void stateChanged(const PlaybackState& state, StateChange change) override;

    // --- MessageBoxes and ProgressDisplay ---
    void showMessage(const std::string& text) override;
    std::string translate(const char* source) const override {
        auto it = translations.find(source);
        return it == translations.end() ? std::string(source) : it->second;
    }
    void beginProgress(std::int32_t maximum, const std::string& label) override;
    void stepProgress(std::int32_t position) override;
    void endProgress() override;

    // Sizes the engine asks for. setClientSize changes `client` (and `outer`, by the frame).
    Size client{1024, 768};
    Size outer{1040, 800};
    Size screen{1920, 1080};
    Size controlSize{290, 110};

    // What the engine did.
    WindowSettings window;
    int windowSettingsApplied = 0;
    std::string caption;
    bool bordered = true;
    bool maximized = false;
    std::vector<std::string> windowCalls;  // "bordered(0)", "maximized(1)", "client(600x400)", ...
    int centred = 0;
    std::int32_t left = 0, top = 0;
    DisplayArea displayArea;
    int repaints = 0;
    bool menuAllowed = true;
    std::map<MenuItem, bool> menuChecked;
    std::map<MenuItem, bool> menuEnabled;
    struct ButtonState {
        bool down = false;
        bool enabled = true;
        bool operator==(const ButtonState&) const = default;
    };
    std::map<ToolButton, ButtonState> buttons;
    std::string frameLabel;
    std::vector<std::string> frameLabels;
    std::vector<std::int32_t> positioned;  // every frame number the positioning bar was given
    std::int32_t barMarks = 0, barCurrent = -1;
    int barDraws = 0;
    bool sectionsButtonEnabled = true;
    std::string sectionsButtonCaption;
    std::vector<std::string> sectionItems;    // captions, in the order added
    std::vector<std::int32_t> catchUpProgress;  // every g drawn
    bool controlVisible = false;
    std::int32_t controlLeft = 0, controlTop = 0;
    std::vector<std::string> messages;
    struct Progress {
        std::int32_t maximum = 0;
        std::string label;
        std::vector<std::int32_t> positions;
        bool ended = false;
    };
    std::vector<Progress> progress;
    int exits = 0;
    // The interface's language: window texts replaced by these (the source text when absent).
    std::map<std::string, std::string> translations;

    // Called inside showMessage, while the "modal box" is open: the place where a real message
    // loop would deliver pending messages.
    std::function<void(const std::string&)> onMessage;
    // Called when the frame label is published (inside a frame step): where a test lets time pass during a step.
    std::function<void()> onFrameLabel;
    // Called inside repaintDisplay (in a frame step: after the record was read and presented).
    std::function<void()> onRepaint;
    // Called after setBordered / setMaximized / setClientSize changed the window (a resize event).
    std::function<void()> onResize;
};

}  // namespace sr::engine
