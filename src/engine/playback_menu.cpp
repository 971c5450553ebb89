// The playback menu's operations, the window's resize and the teardown.

#include <algorithm>

#include "engine/playback.h"

namespace sr::engine {

namespace {

// Fast play steps five times as often, at least every millisecond.
constexpr std::int32_t kFastPlayFactor = 5;

}  // namespace

void Playback::N1Click() {
    // Only a step's modal message box could let the menu in while the step runs; the switch would
    // then wait for a lock that its own caller holds.
    if (closing() || stepRunning_) return;
    modeSwitching_ = true;
    clock_.holdStepLock(s_.messages);
    if (marks_.checked(MenuItem::N1)) {
        setChecked(MenuItem::N1, false);
        settings_.fullScreen = 0;
        s_.view.setMaximized(false);
        s_.view.setBordered(true);
        if (firstModeSwitch_) {
            s_.view.setClientSize(kWindowedClientWidth, kWindowedClientHeight);
            if (settings_.positionGiven == 1)
                s_.view.moveWindow(settings_.left, settings_.top);
            else
                s_.view.centreWindow();
        }
    } else {
        setChecked(MenuItem::N1, true);
        settings_.fullScreen = 1;
        s_.view.setBordered(false);
        s_.view.setMaximized(true);
    }
    firstModeSwitch_ = false;
    clock_.stepLock = 0;
    modeSwitching_ = false;
}

void Playback::FormResize() {
    if (stage_ != Stage::Running) return;
    if (stepRunning_ || held_.inMessageBox()) {
        // A resize during a message box: laid out when what the box interrupted has ended.
        held_.resize = true;
        return;
    }
    const bool hold = !modeSwitching_;
    if (hold) clock_.holdStepLock(s_.messages);
    const Size outer = s_.view.outerSize();
    if (outer.width > 10 && outer.height > 10 && sec_.payload) {
        const SectionHeader& header = sec_.payload->header;
        const Size client = s_.view.clientSize();
        presentation_.layout(client.width, client.height, header.frameWidth, header.frameHeight, settings_.autoScale);
        s_.view.displayAreaChanged(presentation_.displayArea());
    }
    if (hold) clock_.stepLock = 0;
}

void Playback::N2Click() {
    if (marks_.checked(MenuItem::N2)) {
        setChecked(MenuItem::N2, false);
        settings_.autoScale = 0;
        presentation_.setStretchActive(false);
        return;
    }
    setChecked(MenuItem::N2, true);
    settings_.autoScale = 1;
    if (sec_.payload) {
        const Size client = s_.view.clientSize();
        presentation_.setStretchActive(client.width < sec_.payload->header.frameWidth ||
                                       client.height < sec_.payload->header.frameHeight);
    }
}

void Playback::N10Click() {
    const bool on = !marks_.checked(MenuItem::N10);
    setChecked(MenuItem::N10, on);
    settings_.showTime = on ? 1 : 0;
}

void Playback::N3Click() {
    const bool loop = !marks_.checked(MenuItem::N3);
    setChecked(MenuItem::N3, loop);
    settings_.loop = loop ? 1 : 0;
    setChecked(MenuItem::N7, !loop);
    settings_.exitAtEnd = loop ? 0 : 1;
}

void Playback::N7Click() {
    const bool exitAtEnd = !marks_.checked(MenuItem::N7);
    setChecked(MenuItem::N7, exitAtEnd);
    settings_.exitAtEnd = exitAtEnd ? 1 : 0;
    setChecked(MenuItem::N3, !exitAtEnd);
    settings_.loop = exitAtEnd ? 0 : 1;
}

void Playback::N4Click() {
    if (!sec_.reader || closing()) return;
    whileBusy([this] {
        if (auto placed = seekkeyframe(0); !placed) reportReadError(placed.error());
        nextFrame_ = sec_.keyFrames.keyFrames.front().frame;
        bar_.current = 0;
        drawKeyFrameBar();
        if (soundOpen_ && !marks_.checked(MenuItem::N6) && !marks_.checked(MenuItem::N12)) {
            (void)s_.sound.stop();
            (void)s_.sound.playFrom(0);
        }
        FrameStep();
    });
}

void Playback::N6Click() {
    if (!marks_.enabled(MenuItem::N6) || nextFrame_ > sec_.frameCount) return;
    if (clock_.playing.load() != 0) {
        clock_.playing = 0;
        setChecked(MenuItem::N6, true);
        setButton(ToolButton::ToolButton2, true, marks_[ToolButton::ToolButton2].enabled);
        setEnabled(MenuItem::N12, false);
        setButton(ToolButton::ToolButton7, marks_[ToolButton::ToolButton7].down, false);
        if (soundOpen_) (void)s_.sound.stop();
        if (!s_.view.controlWindowVisible() && settings_.menuAllowed == 0 && settings_.controlWindowAllowed == 1)
            s_.view.showControlWindow();
        return;
    }
    if (soundOpen_ && sec_.payload) (void)s_.sound.playFrom(static_cast<std::int64_t>(framePeriod()) * nextFrame_);
    setChecked(MenuItem::N6, false);
    setButton(ToolButton::ToolButton2, false, marks_[ToolButton::ToolButton2].enabled);
    setEnabled(MenuItem::N12, true);
    setButton(ToolButton::ToolButton7, marks_[ToolButton::ToolButton7].down, true);
    clock_.playing = 1;
}

void Playback::N12Click() {
    // The menu item and the fast button are disabled while paused, so pause and fast play never
    // meet; a call that comes in anyway is ignored in the same way.
    if (!sec_.payload || !marks_.enabled(MenuItem::N12)) return;
    const std::int32_t period = framePeriod();
    (void)s_.timers.timeKillEvent(clock_.frameTimer);
    if (!marks_.checked(MenuItem::N12)) {
        const std::int32_t fastPeriod = std::max(period / kFastPlayFactor, 1);
        clock_.frameTimer = s_.timers.timeSetEvent(static_cast<std::uint32_t>(fastPeriod), 1, frameTimerCallback(),
                                                   platform::TimerKind::Periodic);
        if (soundOpen_) (void)s_.sound.stop();
        setChecked(MenuItem::N12, true);
        setButton(ToolButton::ToolButton7, true, marks_[ToolButton::ToolButton7].enabled);
        setEnabled(MenuItem::N6, false);
        setButton(ToolButton::ToolButton2, marks_[ToolButton::ToolButton2].down, false);
        return;
    }
    clock_.frameTimer = s_.timers.timeSetEvent(static_cast<std::uint32_t>(period), 1, frameTimerCallback(),
                                               platform::TimerKind::Periodic);
    if (soundOpen_) {
        (void)s_.sound.stop();
        (void)s_.sound.playFrom(static_cast<std::int64_t>(period) * nextFrame_);
    }
    setChecked(MenuItem::N12, false);
    setButton(ToolButton::ToolButton7, false, marks_[ToolButton::ToolButton7].enabled);
    setEnabled(MenuItem::N6, true);
    setButton(ToolButton::ToolButton2, marks_[ToolButton::ToolButton2].down, true);
}

void Playback::N11Click() {
    if (!marks_.enabled(MenuItem::N11)) return;
    if (s_.view.controlWindowVisible()) {
        s_.view.closeControlWindow();
        setChecked(MenuItem::N11, false);
    } else {
        s_.view.showControlWindow();
        setChecked(MenuItem::N11, true);
    }
}

void Playback::controlWindowClosed() { setChecked(MenuItem::N11, false); }

void Playback::N8Click() { FormClose(); }

void Playback::FormClose() {
    if (closing()) return;
    if (held_.busy()) {
        // Asked for inside a step, a seek or a section's preparation (through its message box):
        // that is below on this very stack and could never be awaited, so the teardown follows
        // when it ends.
        held_.close = true;
        return;
    }
    stage_ = Stage::Closing;
    if (clock_.playing.load() != 0 || marks_.checked(MenuItem::N6)) {
        clock_.playing = 0;
        killTimers(true);
    }
    s_.view.setBordered(false);
    s_.view.setMaximized(true);
    while (clock_.stepLock.load() != 0) s_.messages.processPendingMessages();
    while (clock_.subTickBusy.load() != 0) s_.messages.processPendingMessages();
    clock_.stepLock = -1;

    if (soundOpen_) {
        (void)s_.sound.close();
        soundOpen_ = false;
    }
    sec_.reader.reset();
    sec_.payload.reset();
    sec_.keyFrames = KeyFrameIndex{};
    sec_.clicks.clear();
    clickShown_ = nullptr;
    file_.source.reset();
    s_.tempFiles.removeAll();
    stage_ = Stage::Closed;
    s_.view.exitProgram();
}

}  // namespace sr::engine
