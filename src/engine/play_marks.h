#pragma once
// The playback menu's check marks and enabled states, which are the playback state: pause is N6's
// check mark, fast play N12's, looping N3's. The control window's pause and fast buttons mirror N6
// and N12.

#include <array>
#include <cstddef>

#include "engine/view.h"

namespace sr::engine {

struct MenuItemState {
    bool checked = false;
    bool enabled = true;
    bool operator==(const MenuItemState&) const = default;
};

struct ToolButtonState {
    bool down = false;
    bool enabled = true;
    bool operator==(const ToolButtonState&) const = default;
};

class PlayMarks {
public:
    // As the menu is designed: "全屏幕" and "结束自动退出" checked, everything enabled.
    PlayMarks() {
        items_[index(MenuItem::N1)].checked = true;
        items_[index(MenuItem::N7)].checked = true;
    }

    const MenuItemState& operator[](MenuItem item) const { return items_[index(item)]; }
    MenuItemState& operator[](MenuItem item) { return items_[index(item)]; }
    bool checked(MenuItem item) const { return (*this)[item].checked; }
    bool enabled(MenuItem item) const { return (*this)[item].enabled; }

    const ToolButtonState& operator[](ToolButton button) const { return buttons_[index(button)]; }
    ToolButtonState& operator[](ToolButton button) { return buttons_[index(button)]; }

private:
    static std::size_t index(MenuItem item) { return static_cast<std::size_t>(item); }
    static std::size_t index(ToolButton button) { return static_cast<std::size_t>(button); }

    std::array<MenuItemState, kMenuItemCount> items_{};
    std::array<ToolButtonState, 2> buttons_{};
};

// The three playback states within a section, as the marks give them.
enum class PlayState {
    Playing,  // N6 and N12 unchecked
    Paused,   // N6 checked, N12 disabled
    Fast,     // N12 checked, N6 disabled
};

}  // namespace sr::engine
