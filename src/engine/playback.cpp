// The playback object's creation, the first section's window settings, the first showing, and the
// small helpers every part uses (marks, the step lock).

#include "engine/playback.h"

#include <utility>

namespace sr::engine {

namespace {

// Read from the section's end: DisplaySettings (180 bytes) stands at end - 224.
constexpr std::int64_t kSettingsFromEnd = kDisplaySettingsSize + kPlayerTrailerSize;

}  // namespace

Result<PlayerFile> openPlayerFile(const std::string& path) {
    auto source = FileSource::open(path);
    if (!source) return source.error();
    auto container = readContainer(**source);
    if (!container) return container.error();
    return PlayerFile{path, std::move(*source), std::move(*container)};
}

void applyFullScreenRule(DisplaySettings& settings) {
    if (settings.fullScreen == 0 && settings.bordered == 0 && settings.maximized == 1) settings.fullScreen = 1;
}

Playback::Playback(PlaybackServices services) : s_(services) {}

Playback::~Playback() {
    if (frameTimer_ != 0 || subTickTimer_ != 0) {
        playing_ = 0;
        killTimers(false);
    }
}

void Playback::FormCreate(PlayerFile file, BlockAccess access, std::string commandLine) {
    file_ = std::move(file);
    access_ = std::move(access);
    commandLine_ = commandLineBuffer(std::move(commandLine));
    multiSection_ = file_.container.multiSection;
    sectionCount_ = file_.container.sectionCount;
    currentSection_ = 0;

    subTickBusy_ = 0;
    modeSwitching_ = false;
    initialising_ = true;
    s_.messages.attach(this);
    if (!file_.container.sections.empty()) (void)repareplay1(file_.container.sections.front().range);
}

bool Playback::repareplay1(SectionRange range) {
    auto own = FileSource::open(file_.path);
    if (!own) {
        s_.view.showMessage("failed1");
        return false;
    }
    auto bytes = (*own)->readBytes(range.end - kSettingsFromEnd, kDisplaySettingsSize);
    if (!bytes) {
        s_.view.showMessage("failed1");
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
    if (!initialising_) return;
    markCount_ = 1;
    barCurrent_ = 0;
    if (multiSection_) {
        addSectionItems();
        s_.view.setSectionsButton(true, sectionCounter(0));
    } else {
        s_.view.setSectionsButton(false, "多节");
    }
    currentSection_ = 0;
    if (!file_.container.sections.empty()) (void)repareplay2(file_.container.sections.front().range);
    initialising_ = false;
}

PlayState Playback::playState() const {
    if (marks_.checked(MenuItem::N12)) return PlayState::Fast;
    if (marks_.checked(MenuItem::N6)) return PlayState::Paused;
    return PlayState::Playing;
}

void Playback::setChecked(MenuItem item, bool checked) {
    marks_[item].checked = checked;
    if (item == MenuItem::N12) fastPlay_ = checked;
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

void Playback::drawKeyFrameBar() { s_.view.drawKeyFrameBar(markCount_, barCurrent_); }

bool Playback::takeStepLock() {
    std::int32_t v = stepLock_.load();
    do {
        if (v < 0) return false;
    } while (!stepLock_.compare_exchange_weak(v, 1));
    return true;
}

void Playback::releaseStepLock() {
    std::int32_t v = stepLock_.load();
    do {
        if (v < 0) return;
    } while (!stepLock_.compare_exchange_weak(v, 0));
}

void Playback::holdStepLock() {
    for (;;) {
        std::int32_t expected = 0;
        if (stepLock_.compare_exchange_strong(expected, -1)) return;
        s_.messages.processPendingMessages();
    }
}

}  // namespace sr::engine
