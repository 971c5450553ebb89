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
    // The flags are compared with exact values: a maximized of 2, for example, leaves fullScreen
    // at 0, although repareplay1 still hands that window on as maximised.
    if (settings.fullScreen == 0 && settings.bordered == 0 && settings.maximized == 1) settings.fullScreen = 1;
}

// The port references are bound once, here, and an absent window or progress port falls back to a
// member that stands in for it. noProgress_ and detached_ must stay declared before the references
// in the class, since members are initialised in that order.
Playback::Playback(PlaybackServices services)
    : s_(services),
      detached_(services.ports.surface),
      surface_(services.ports.surface),
      boxes_(services.ports.messageBoxes),
      progress_(services.ports.progress ? *services.ports.progress : noProgress_),
      window_(services.ports.window ? *services.ports.window : detached_),
      controlWindow_(services.ports.controlWindow ? *services.ports.controlWindow : detached_),
      presentation_(services.painter) {}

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
    state_.section = 0;

    clock_.subTickBusy = 0;
    modeSwitching_ = false;
    state_.stage = PlaybackStage::Initialising;
    state_.sectionCount = sectionCount();
    state_.multiSection = multiSection();
    s_.messages.attach(this);
    // front() needs a non-empty list. The result can be dropped because repareplay1 shows its own
    // message on failure, and the stage stays Initialising either way, so FormShow still runs.
    if (!file_.container.sections.empty()) (void)repareplay1(file_.container.sections.front().range);
}

bool Playback::repareplay1(SectionRange range) {
    auto own = reopenPlayerFile(file_);
    if (!own) {
        showMessage(text("failed1"));
        return false;
    }
    // The position counts back from the section's end: for a section ending at 10000 the settings
    // start at 9776 and fill 180 bytes, up to the trailer.
    auto bytes = (*own)->readBytes(range.end - kSettingsFromEnd, kDisplaySettingsSize);
    if (!bytes) {
        showMessage(text("failed1"));
        return false;
    }
    DisplaySettings settings = DisplaySettings::parse(std::span<const std::uint8_t, 180>(bytes->data(), 180));
    // This has to come before the check marks and the copy into settings_, so that the menu and
    // the later code see the same fullScreen value.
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
    // The window shows the title with its settings; a front end without one finds it in the state.
    state_.caption = window.title;
    window_.applyWindowSettings(window);
    // Until the first section is prepared, the window's settings are the only ones there are.
    settings_ = settings;
    return true;
}

void Playback::FormShow() {
    if (state_.stage != PlaybackStage::Initialising) return;
    state_.keyFrameBar = KeyFrameBarState{};
    if (multiSection()) {
        addSectionItems();
        state_.sectionsButton = {true, sectionCounter(0)};
    } else {
        state_.sectionsButton = {false, text("多节")};
    }
    publish(StateChange::SectionsButton);
    state_.section = 0;
    // Running the preparation as busy work makes resizes, closes and section choices held during
    // it wait until it has finished.
    whileBusy([&] {
        if (!file_.container.sections.empty()) (void)repareplay2(file_.container.sections.front().range);
        // A stage that the preparation itself has moved on is kept; otherwise playback counts as
        // running even when no section could be prepared.
        if (state_.stage == PlaybackStage::Initialising) state_.stage = PlaybackStage::Running;
    });
}

void Playback::setChecked(MenuItem item, bool checked) {
    state_.marks[item].checked = checked;
    // Fast play is mirrored into the frame clock because the timer thread may touch only the
    // clock's atomics, not state_.
    if (item == MenuItem::N12) clock_.fastPlay = checked;
    publish(StateChange::Marks);
}

void Playback::setEnabled(MenuItem item, bool enabled) {
    state_.marks[item].enabled = enabled;
    publish(StateChange::Marks);
}

void Playback::setButton(ToolButton button, bool down, bool enabled) {
    state_.marks[button] = ToolButtonState{down, enabled};
    publish(StateChange::Marks);
}

void Playback::drawKeyFrameBar() { publish(StateChange::KeyFrameBar); }

void Playback::publish(StateChange change) {
    if (s_.ports.observer) s_.ports.observer->stateChanged(state_, change);
}

void Playback::setKeyFrameBar(std::int32_t current) {
    if (current == state_.keyFrameBar.current) return;
    state_.keyFrameBar.current = current;
    drawKeyFrameBar();
}

void Playback::showMessage(const std::string& text) {
    // The hold ends with this function, but the held work is not started here; whileBusy does
    // that.
    HeldWork::Busy box(held_, true);
    boxes_.showMessage(text);
}

std::string Playback::text(const char* source, std::initializer_list<std::string> args) const {
    const std::string pattern = boxes_.translate(source);
    std::string out;
    out.reserve(pattern.size() + 16);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // "%1" gives index 0. A character below '1' wraps to a huge unsigned value, and a '%' at
        // the very end gets args.size(), so both fail the range test and the '%' is copied as it
        // stands. Only one digit is read: "%12" is the first argument followed by "2". Inserted
        // arguments are not scanned again.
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
    // The inner block has released this call's hold by now. In a nested call the outer one still
    // holds, so the work is left for the outermost call to run.
    if (!held_.busy() && held_.any()) runHeldWork();
}

void Playback::runHeldWork() {
    // Held steps go back through the message queue, one post for each, instead of running inside
    // this call.
    for (; held_.frameSteps > 0; --held_.frameSteps) s_.messages.postFrameStep();
    if (held_.resize) {
        // Each request is cleared before its handler runs, so one that is held again meanwhile is
        // not wiped out afterwards.
        held_.resize = false;
        FormResize();
    }
    if (held_.close) {
        held_.close = false;
        FormClose();
    }
    // Section 0 is a valid choice, so a negative number means that none is held. The stage is
    // tested after the held close has had its turn, because a section must not start once the
    // teardown has begun.
    if (held_.section >= 0 && state_.stage != PlaybackStage::Closing && state_.stage != PlaybackStage::Closed) {
        const std::int32_t section = held_.section;
        held_.section = -1;
        playdjexei(section);
    }
}

}  // namespace sr::engine
