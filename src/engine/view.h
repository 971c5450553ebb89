#pragma once
// What the playback engine needs from the windows: the playback window's frame and state, the
// check marks of the playback menu, the control window's few outputs, message boxes and the
// progress window of the sound extraction. The Qt windows implement it, and so does the tests' fake
// view; the engine never sees a widget.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/presentation.h"

namespace sr::engine {

// The playback menu's items that carry a state (check mark or enabled state).
enum class MenuItem : std::uint8_t {
    N1,   // "全屏幕"
    N2,   // "自动缩放"
    N3,   // "循环播放"
    N4,   // "重新开始"
    N6,   // "暂停"
    N7,   // "结束自动退出"
    N8,   // "退出"
    N10,  // "显示时间"
    N11,  // "控制窗体"
    N12,  // "快速播放"
};
inline constexpr std::size_t kMenuItemCount = 10;

// The control window's pause and fast buttons, which mirror N6 and N12.
enum class ToolButton : std::uint8_t {
    ToolButton2,  // pause: down while paused
    ToolButton7,  // fast: down while fast play is on
};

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

class PlaybackView {
public:
    virtual ~PlaybackView() = default;

    // --- the playback window ---
    // Colour, caption (and application title), border, window state and position, in that order.
    virtual void applyWindowSettings(const WindowSettings& settings) = 0;
    virtual void setCaption(const std::string& caption) = 0;
    // Sizeable frame (true) or no border (false).
    virtual void setBordered(bool bordered) = 0;
    // Maximised (true) or normal (false). A borderless maximised window is the full screen.
    virtual void setMaximized(bool maximized) = 0;
    virtual void setClientSize(std::int32_t width, std::int32_t height) = 0;
    // Left and top of the window's outer frame on the screen.
    virtual void moveWindow(std::int32_t left, std::int32_t top) = 0;
    virtual void centreWindow() = 0;
    virtual Size clientSize() const = 0;
    virtual Size outerSize() const = 0;
    virtual Size screenSize() const = 0;
    // Image1 was moved or resized (the presentation's display area).
    virtual void displayAreaChanged(const DisplayArea& area) = 0;
    // The display image changed: repaint Image1 from it.
    virtual void repaintDisplay() = 0;
    // The popup menu (and the control window's "菜单" button) allowed or removed.
    virtual void setMenuAllowed(bool allowed) = 0;

    // --- the playback menu and the control window's mirrored buttons ---
    virtual void setMenuChecked(MenuItem item, bool checked) = 0;
    virtual void setMenuEnabled(MenuItem item, bool enabled) = 0;
    virtual void setToolButton(ToolButton button, bool down, bool enabled) = 0;

    // --- the control window ---
    virtual void setFrameLabel(const std::string& text) = 0;  // Label1, repainted at once
    virtual void refreshdingwei(std::int32_t frameNumber) = 0;
    virtual void drawKeyFrameBar(std::int32_t markCount, std::int32_t current) = 0;
    // The sections counter button ("多节"): disabled for a single recording.
    virtual void setSectionsButton(bool enabled, const std::string& caption) = 0;
    // The items of a multi-section file, appended once to the control window's sections menu and to
    // the playback menu (after N13): captions "1. name", ...; each item's hint is its 1-based number
    // in decimal, and choosing it calls Playback::playdjexei(number - 1).
    virtual void addSectionItems(const std::vector<std::string>& captions) = 0;
    // A seek's catch-up progress on the positioning bar: a blue bar from (2, 18) to (g, 22), shown at
    // once (the seek does not return to the event loop until it is done).
    virtual void drawCatchUpProgress(std::int32_t g) = 0;
    virtual bool controlWindowVisible() const = 0;
    virtual void showControlWindow() = 0;
    virtual void closeControlWindow() = 0;
    virtual Size controlWindowSize() const = 0;  // outer size
    virtual void moveControlWindow(std::int32_t left, std::int32_t top) = 0;

    // --- messages and the progress window ---
    // A modal message box: returns when the user has closed it. Window messages are delivered
    // while it is open (as the platform's modal loop does).
    virtual void showMessage(const std::string& text) = 0;
    // The sound extraction's progress window: shown with a bar of 0 .. maximum at 0, then moved and
    // redrawn at once after each step, then closed.
    virtual void beginProgress(std::int32_t maximum, const std::string& label) = 0;
    virtual void stepProgress(std::int32_t position) = 0;
    virtual void endProgress() = 0;

    // The teardown is done: end the program.
    virtual void exitProgram() = 0;

    // --- texts ---
    // The window's own text `source` (as the player writes it, in Chinese; numbers stand as %1,
    // %2, ...) in the language of the interface. Texts from the recording never come here.
    virtual std::string translate(const char* source) const { return source; }
};

}  // namespace sr::engine
