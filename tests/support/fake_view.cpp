/*
 * Stores what the engine tells its windows in plain fields and lists that a test reads afterwards.
 * Setters overwrite the latest value, and several also append to a history such as windowCalls or
 * frameLabels. The hooks run synchronously, after the fields they concern are updated, so a test's
 * callback already sees the new state.
 */
#include "support/fake_view.h"

namespace sr::engine {

namespace {

// The fake window's frame: outer size = client size + this.
constexpr std::int32_t kFrameWidth = 16;
constexpr std::int32_t kFrameHeight = 32;

}  // namespace

// Adds nothing to windowCalls and does not run onResize, unlike setBordered and setMaximized.
// Without a given position, left and top keep their earlier values.
void FakeView::applyWindowSettings(const WindowSettings& settings) {
    window = settings;
    ++windowSettingsApplied;
    bordered = settings.bordered;
    maximized = settings.maximized;
    if (settings.positionGiven) {
        left = settings.left;
        top = settings.top;
    }
}

void FakeView::setBordered(bool on) {
    bordered = on;
    windowCalls.push_back(std::string("bordered(") + (on ? "1" : "0") + ")");
    if (onResize) onResize();
}

void FakeView::setMaximized(bool on) {
    maximized = on;
    windowCalls.push_back(std::string("maximized(") + (on ? "1" : "0") + ")");
    if (onResize) onResize();
}

// The outer size follows from the client size: 600x400 gives 616x432. Both are set before
// onResize, so a handler that asks for either gets the new size.
void FakeView::setClientSize(std::int32_t width, std::int32_t height) {
    client = Size{width, height};
    outer = Size{width + kFrameWidth, height + kFrameHeight};
    windowCalls.push_back("client(" + std::to_string(width) + "x" + std::to_string(height) + ")");
    if (onResize) onResize();
}

void FakeView::moveWindow(std::int32_t l, std::int32_t t) {
    left = l;
    top = t;
    windowCalls.push_back("move(" + std::to_string(l) + "," + std::to_string(t) + ")");
}

// Copies only the part of the state that `change` names; the other fields keep what earlier calls
// left, even where `state` already differs.
void FakeView::stateChanged(const PlaybackState& state, StateChange change) {
    switch (change) {
        case StateChange::Marks:
            // The cast relies on the MenuItem values running from 0 to kMenuItemCount - 1 without
            // gaps.
            for (std::size_t i = 0; i < kMenuItemCount; ++i) {
                const auto item = static_cast<MenuItem>(i);
                menuChecked[item] = state.marks.checked(item);
                menuEnabled[item] = state.marks.enabled(item);
            }
            // Only these two buttons are mirrored; no other gets an entry in `buttons` here.
            for (ToolButton button : {ToolButton::ToolButton2, ToolButton::ToolButton7})
                buttons[button] = ButtonState{state.marks[button].down, state.marks[button].enabled};
            break;
        case StateChange::MenuAllowed: menuAllowed = state.menuAllowed; break;
        case StateChange::Caption: caption = state.caption; break;
        case StateChange::FrameLabel:
            frameLabel = state.frameLabel;
            frameLabels.push_back(state.frameLabel);
            if (onFrameLabel) onFrameLabel();
            break;
        case StateChange::Position: positioned.push_back(state.position); break;
        case StateChange::KeyFrameBar:
            barMarks = state.keyFrameBar.markCount;
            barCurrent = state.keyFrameBar.current;
            ++barDraws;
            break;
        case StateChange::SectionsButton:
            sectionsButtonEnabled = state.sectionsButton.enabled;
            sectionsButtonCaption = state.sectionsButton.caption;
            break;
        case StateChange::SectionItems:
            // Appended, not replaced: a call with two items and then one with three leave five
            // captions.
            sectionItems.insert(sectionItems.end(), state.sectionItems.begin(), state.sectionItems.end());
            break;
        case StateChange::CatchUp: catchUpProgress.push_back(state.catchUp); break;
        // The tests read the speed and the volume from the state itself.
        case StateChange::Speed:
        case StateChange::Volume: break;
    }
}

void FakeView::moveControlWindow(std::int32_t l, std::int32_t t) {
    controlLeft = l;
    controlTop = t;
}

// Recorded before the hook runs, so messages shown from inside onMessage come later in the list.
void FakeView::showMessage(const std::string& text) {
    messages.push_back(text);
    if (onMessage) onMessage(text);
}

void FakeView::beginProgress(std::int32_t maximum, const std::string& label) {
    progress.push_back(Progress{maximum, label, {}, false});
}

// Goes to the progress begun last, even if that has ended; with none begun it is ignored.
void FakeView::stepProgress(std::int32_t position) {
    if (!progress.empty()) progress.back().positions.push_back(position);
}

void FakeView::endProgress() {
    if (!progress.empty()) progress.back().ended = true;
}

}  // namespace sr::engine
