#pragma once
// The playback menu's check marks and enabled states, which are the playback state: pause is N6's
// check mark, fast play N12's, looping N3's. The control window's pause and fast buttons mirror N6
// and N12.

#include <array>
#include <cstddef>
#include <cstdint>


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
