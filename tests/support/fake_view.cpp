#include "support/fake_view.h"

namespace sr::engine {

namespace {

// The fake window's frame: outer size = client size + this.
constexpr std::int32_t kFrameWidth = 16;
constexpr std::int32_t kFrameHeight = 32;

}  // namespace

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

void FakeView::setToolButton(ToolButton button, bool down, bool enabled) { buttons[button] = ButtonState{down, enabled}; }

void FakeView::setFrameLabel(const std::string& text) {
    frameLabel = text;
    frameLabels.push_back(text);
    if (onFrameLabel) onFrameLabel();
}

void FakeView::drawKeyFrameBar(std::int32_t markCount, std::int32_t current) {
    barMarks = markCount;
    barCurrent = current;
    ++barDraws;
}

void FakeView::setSectionsButton(bool enabled, const std::string& caption) {
    sectionsButtonEnabled = enabled;
    sectionsButtonCaption = caption;
}

void FakeView::addSectionItems(const std::vector<std::string>& captions) {
    sectionItems.insert(sectionItems.end(), captions.begin(), captions.end());
}

void FakeView::drawCatchUpProgress(std::int32_t g) { catchUpProgress.push_back(g); }

void FakeView::moveControlWindow(std::int32_t l, std::int32_t t) {
    controlLeft = l;
    controlTop = t;
}

void FakeView::showMessage(const std::string& text) {
    messages.push_back(text);
    if (onMessage) onMessage(text);
}

void FakeView::beginProgress(std::int32_t maximum, const std::string& label) {
    progress.push_back(Progress{maximum, label, {}, false});
}

void FakeView::stepProgress(std::int32_t position) {
    if (!progress.empty()) progress.back().positions.push_back(position);
}

void FakeView::endProgress() {
    if (!progress.empty()) progress.back().ended = true;
}

}  // namespace sr::engine
