// The playback object's creation, the first section's window settings, the first showing, and the
// small helpers every part uses (marks, message boxes, held-back work).

#include "engine/playback.h"

#include <utility>

namespace sr::engine {

namespace {

// Read from the section's end: DisplaySettings (180 bytes) stands at end - 224.
constexpr std::int64_t kSettingsFromEnd = kDisplaySettingsSize + kPlayerTrailerSize;

}  // namespace

void applyFullScreenRule(DisplaySettings& settings) {
    if (settings.fullScreen == 0 && settings.bordered == 0 && settings.maximized == 1) settings.fullScreen = 1;
}

Playback::Playback(PlaybackServices services) : s_(services), presentation_(services.painter) {}

Playback::~Playback() {
    if (clock_.frameTimer != 0 || clock_.subTickTimer != 0) {
        clock_.playing = 0;
        killTimers(false);
    }
}

void Playback::FormCreate(PlayerFile file, BlockAccess access, std::string commandLine) {
    file_ = std::move(file);
    access_ = std::move(access);
    commandLine_ = commandLineBuffer(std::move(commandLine));
    currentSection_ = 0;

    clock_.subTickBusy = 0;
    modeSwitching_ = false;
    stage_ = Stage::Initialising;
    s_.messages.attach(this);
    if (!file_.container.sections.empty()) (void)repareplay1(file_.container.sections.front().range);
}

bool Playback::repareplay1(SectionRange range) {
    auto own = reopenPlayerFile(file_);
    if (!own) {
        showMessage(text("failed1"));
        return false;
    }
    auto bytes = (*own)->readBytes(range.end - kSettingsFromEnd, kDisplaySettingsSize);
    if (!bytes) {
        showMessage(text("failed1"));
        return false;
    }
    DisplaySettings settings = DisplaySettings::parse(std::span<const std::uint8_t, 180>(bytes->data(), 180));
    applyFullScreenRule(settings);

    setChecked(MenuItem::N1, settings.fullScreen != 0);
    setChecked(MenuItem::N10, settings.showTime != 0);
    setChecked(MenuItem::N2, settings.autoScale != 0);
    setChecked(MenuItem::N3, settings.loop != 0);
    setChecked(MenuItem::N7, settings.exitAtEnd != 0);

    WindowSettings window;
    window.colour = settings.windowColour;
    window.title = settings.title();
    window.bordered = settings.bordered == 1;
    window.maximized = settings.maximized != 0;
    window.positionGiven = settings.positionGiven == 1;
    window.left = settings.left;
    window.top = settings.top;
    s_.view.applyWindowSettings(window);
    // Until the first section is prepared, the window's settings are the only ones there are.
    settings_ = settings;
    return true;
}

void Playback::FormShow() {
    if (stage_ != Stage::Initialising) return;
    bar_ = KeyFrameBarState{};
    if (multiSection()) {
        addSectionItems();
        s_.view.setSectionsButton(true, sectionCounter(0));
    } else {
        s_.view.setSectionsButton(false, text("多节"));
    }
    currentSection_ = 0;
    whileBusy([&] {
        if (!file_.container.sections.empty()) (void)repareplay2(file_.container.sections.front().range);
        if (stage_ == Stage::Initialising) stage_ = Stage::Running;
    });
}

PlayState Playback::playState() const {
    if (marks_.checked(MenuItem::N12)) return PlayState::Fast;
    if (marks_.checked(MenuItem::N6)) return PlayState::Paused;
    return PlayState::Playing;
}

void Playback::setChecked(MenuItem item, bool checked) {
    marks_[item].checked = checked;
    if (item == MenuItem::N12) clock_.fastPlay = checked;
    s_.view.setMenuChecked(item, checked);
}

void Playback::setEnabled(MenuItem item, bool enabled) {
    marks_[item].enabled = enabled;
    s_.view.setMenuEnabled(item, enabled);
}

void Playback::setButton(ToolButton button, bool down, bool enabled) {
    marks_[button] = ToolButtonState{down, enabled};
    s_.view.setToolButton(button, down, enabled);
}

void Playback::drawKeyFrameBar() { s_.view.drawKeyFrameBar(bar_.markCount, bar_.current); }

void Playback::setKeyFrameBar(std::int32_t current) {
    if (current == bar_.current) return;
    bar_.current = current;
    drawKeyFrameBar();
}

void Playback::showMessage(const std::string& text) {
    HeldWork::Busy box(held_, true);
    s_.view.showMessage(text);
}

std::string Playback::text(const char* source, std::initializer_list<std::string> args) const {
    const std::string pattern = s_.view.translate(source);
    std::string out;
    out.reserve(pattern.size() + 16);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        const std::size_t n = i + 1 < pattern.size() ? static_cast<std::size_t>(pattern[i + 1] - '1') : args.size();
        if (c == '%' && n < args.size()) {
            out += *(args.begin() + n);
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

void Playback::whileBusy(const std::function<void()>& work) {
    {
        HeldWork::Busy busy(held_);
        work();
    }
    if (!held_.busy() && held_.any()) runHeldWork();
}

void Playback::runHeldWork() {
    for (; held_.frameSteps > 0; --held_.frameSteps) s_.messages.postFrameStep();
    if (held_.resize) {
        held_.resize = false;
        FormResize();
    }
    if (held_.close) {
        held_.close = false;
        FormClose();
    }
    if (held_.section >= 0 && stage_ != Stage::Closing && stage_ != Stage::Closed) {
        const std::int32_t section = held_.section;
        held_.section = -1;
        playdjexei(section);
    }
}

}  // namespace sr::engine
