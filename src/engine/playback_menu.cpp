// The commands, the playback menu's operations behind them, the window's resize and the teardown.

#include <algorithm>

#include "engine/playback.h"

namespace sr::engine {

namespace {

// Fast play steps five times as often, at least every millisecond.
constexpr std::int32_t kFastPlayFactor = 5;

}  // namespace

void Playback::run(PlaybackCommand command, std::int32_t argument) {
    // After the teardown nothing is left to command; the menu's operations would otherwise set the
    // marks and the clock's words of a playback that is gone.
    if (closing()) return;
    switch (command) {
        case PlaybackCommand::FullScreen: N1Click(); break;
        case PlaybackCommand::AutoScale: N2Click(); break;
        case PlaybackCommand::Loop: N3Click(); break;
        case PlaybackCommand::Restart: N4Click(); break;
        case PlaybackCommand::Pause: N6Click(); break;
        case PlaybackCommand::ExitAtEnd: N7Click(); break;
        case PlaybackCommand::Exit: N8Click(); break;
        case PlaybackCommand::ShowTime: N10Click(); break;
        case PlaybackCommand::ControlWindow: N11Click(); break;
        case PlaybackCommand::Fast: N12Click(); break;
        case PlaybackCommand::ControlWindowClosed: controlWindowClosed(); break;
        case PlaybackCommand::Resize: FormResize(); break;
        case PlaybackCommand::Close: FormClose(); break;
        case PlaybackCommand::KeyDown: WMKeyDown(argument); break;
        case PlaybackCommand::ShowFrame: showFrame(argument); break;
        case PlaybackCommand::NextFrame: stepOnce(); break;
        case PlaybackCommand::KeyFrame: restartAtKeyFrame(argument); break;
        case PlaybackCommand::Section: playdjexei(argument); break;
        case PlaybackCommand::Speed: setSpeed(argument); break;
        case PlaybackCommand::Volume: setVolume(argument); break;
        case PlaybackCommand::Mute: setMuted(argument != 0); break;
    }
}

void Playback::stepOnce() {
    if (state_.nextFrame < state_.frameCount) FrameStep();
}

void Playback::N1Click() {
    // Only a step's modal message box could let the menu in while the step runs; the switch would
    // then wait for a lock that its own caller holds.
    if (closing() || stepRunning_) return;
    modeSwitching_ = true;
    clock_.holdStepLock(s_.messages);
    if (state_.marks.checked(MenuItem::N1)) {
        setChecked(MenuItem::N1, false);
        settings_.fullScreen = 0;
        window_.setMaximized(false);
        window_.setBordered(true);
        if (firstModeSwitch_) {
            window_.setClientSize(kWindowedClientWidth, kWindowedClientHeight);
            if (settings_.positionGiven == 1)
                window_.moveWindow(settings_.left, settings_.top);
            else
                window_.centreWindow();
        }
    } else {
        setChecked(MenuItem::N1, true);
        settings_.fullScreen = 1;
        window_.setBordered(false);
        window_.setMaximized(true);
    }
    firstModeSwitch_ = false;
    clock_.stepLock = 0;
    modeSwitching_ = false;
}

void Playback::FormResize() {
    if (state_.stage != PlaybackStage::Running) return;
    if (stepRunning_ || held_.inMessageBox()) {
        // A resize during a message box: laid out when what the box interrupted has ended.
        held_.resize = true;
        return;
    }
    const bool hold = !modeSwitching_;
    if (hold) clock_.holdStepLock(s_.messages);
    const Size outer = window_.outerSize();
    if (outer.width > 10 && outer.height > 10 && sec_.payload) {
        const SectionHeader& header = sec_.payload->header;
        const Size client = surface_.clientSize();
        presentation_.layout(client.width, client.height, header.frameWidth, header.frameHeight, settings_.autoScale);
        surface_.displayAreaChanged(presentation_.displayArea());
    }
    if (hold) clock_.stepLock = 0;
}

void Playback::N2Click() {
    if (state_.marks.checked(MenuItem::N2)) {
        setChecked(MenuItem::N2, false);
        settings_.autoScale = 0;
        presentation_.setStretchActive(false);
        return;
    }
    setChecked(MenuItem::N2, true);
    settings_.autoScale = 1;
    if (sec_.payload) {
        const Size client = surface_.clientSize();
        presentation_.setStretchActive(client.width < sec_.payload->header.frameWidth ||
                                       client.height < sec_.payload->header.frameHeight);
    }
}

void Playback::N10Click() {
    const bool on = !state_.marks.checked(MenuItem::N10);
    setChecked(MenuItem::N10, on);
    settings_.showTime = on ? 1 : 0;
}

void Playback::N3Click() {
    const bool loop = !state_.marks.checked(MenuItem::N3);
    setChecked(MenuItem::N3, loop);
    settings_.loop = loop ? 1 : 0;
    setChecked(MenuItem::N7, !loop);
    settings_.exitAtEnd = loop ? 0 : 1;
}

void Playback::N7Click() {
    const bool exitAtEnd = !state_.marks.checked(MenuItem::N7);
    setChecked(MenuItem::N7, exitAtEnd);
    settings_.exitAtEnd = exitAtEnd ? 1 : 0;
    setChecked(MenuItem::N3, !exitAtEnd);
    settings_.loop = exitAtEnd ? 0 : 1;
}

void Playback::N4Click() {
    if (!sec_.reader || closing()) return;
    whileBusy([this] {
        if (auto placed = seekkeyframe(0); !placed) reportReadError(placed.error());
        state_.nextFrame = sec_.keyFrames.keyFrames.front().frame;
        state_.keyFrameBar.current = 0;
        drawKeyFrameBar();
        if (state_.soundOpen && !state_.marks.checked(MenuItem::N6) && !state_.marks.checked(MenuItem::N12)) {
            (void)s_.sound.stop();
            (void)s_.sound.playFrom(0);
        }
        FrameStep();
    });
}

void Playback::N6Click() {
    if (!state_.marks.enabled(MenuItem::N6) || state_.nextFrame > state_.frameCount) return;
    if (clock_.playing.load() != 0) {
        clock_.playing = 0;
        setChecked(MenuItem::N6, true);
        setButton(ToolButton::ToolButton2, true, state_.marks[ToolButton::ToolButton2].enabled);
        setEnabled(MenuItem::N12, false);
        setButton(ToolButton::ToolButton7, state_.marks[ToolButton::ToolButton7].down, false);
        if (state_.soundOpen) (void)s_.sound.stop();
        if (!controlWindow_.controlWindowVisible() && settings_.menuAllowed == 0 && settings_.controlWindowAllowed == 1)
            controlWindow_.showControlWindow();
        return;
    }
    if (state_.soundOpen && sec_.payload) (void)s_.sound.playFrom(static_cast<std::int64_t>(framePeriod()) * state_.nextFrame);
    setChecked(MenuItem::N6, false);
    setButton(ToolButton::ToolButton2, false, state_.marks[ToolButton::ToolButton2].enabled);
    const bool fastAllowed = clock_.speed.load() == kNormalSpeed;
    setEnabled(MenuItem::N12, fastAllowed);
    setButton(ToolButton::ToolButton7, state_.marks[ToolButton::ToolButton7].down, fastAllowed);
    clock_.playing = 1;
}

void Playback::N12Click() {
    // The menu item and the fast button are disabled while paused, so pause and fast play never
    // meet; a call that comes in anyway is ignored in the same way.
    if (!sec_.payload || !state_.marks.enabled(MenuItem::N12)) return;
    const std::int32_t period = framePeriod();
    (void)s_.timers.timeKillEvent(clock_.frameTimer);
    if (!state_.marks.checked(MenuItem::N12)) {
        const std::int32_t fastPeriod = std::max(period / kFastPlayFactor, 1);
        setFrameTimer(static_cast<std::uint32_t>(fastPeriod));
        if (state_.soundOpen) (void)s_.sound.stop();
        setChecked(MenuItem::N12, true);
        setButton(ToolButton::ToolButton7, true, state_.marks[ToolButton::ToolButton7].enabled);
        setEnabled(MenuItem::N6, false);
        setButton(ToolButton::ToolButton2, state_.marks[ToolButton::ToolButton2].down, false);
        return;
    }
    setFrameTimer(frameTickPeriod(period, clock_.speed.load()));
    if (state_.soundOpen) {
        (void)s_.sound.stop();
        (void)s_.sound.playFrom(static_cast<std::int64_t>(period) * state_.nextFrame);
    }
    setChecked(MenuItem::N12, false);
    setButton(ToolButton::ToolButton7, false, state_.marks[ToolButton::ToolButton7].enabled);
    setEnabled(MenuItem::N6, true);
    setButton(ToolButton::ToolButton2, state_.marks[ToolButton::ToolButton2].down, true);
}

void Playback::setSpeed(std::int32_t speed) {
    // Fast play is the format's own speed: while it runs, no other applies (the speed items are
    // disabled, as pause is).
    if (!validSpeed(speed) || speed == clock_.speed.load() || state_.marks.checked(MenuItem::N12)) return;
    clock_.speed = speed;
    state_.speed = speed;
    publish(StateChange::Speed);
    // The sound goes on from where it is at the new tempo; it is not placed again at the frame, which
    // would make it jump by up to a frame period.
    (void)s_.sound.setTempo(speedTempo(speed));
    if (clock_.frameTimer != 0 && sec_.payload) {
        const std::int32_t period = framePeriod();
        (void)s_.timers.timeKillEvent(clock_.frameTimer);
        // A sub-tick send waiting for this thread would keep the kill waiting for it.
        s_.messages.setSendsAbandoned(true);
        (void)s_.timers.timeKillEvent(clock_.subTickTimer);
        s_.messages.setSendsAbandoned(false);
        setFrameTimer(frameTickPeriod(period, speed));
        clock_.subTickTimer = s_.timers.timeSetEvent(subTickPeriod(period, speed, clock_.subTicksPerFrame), 1,
                                                     subTickTimerCallback(), platform::TimerKind::Periodic);
    }
    const bool fastAllowed = speed == kNormalSpeed && !state_.marks.checked(MenuItem::N6);
    setEnabled(MenuItem::N12, fastAllowed);
    setButton(ToolButton::ToolButton7, state_.marks[ToolButton::ToolButton7].down, fastAllowed);
}

void Playback::setVolume(std::int32_t percent) {
    if (closing() || percent < 0 || percent > 100 || percent == state_.volume) return;
    state_.volume = percent;
    (void)s_.sound.setVolume(percent / 100.0);
    publish(StateChange::Volume);
}

void Playback::setMuted(bool muted) {
    if (closing() || muted == state_.muted) return;
    state_.muted = muted;
    // Not a stop: the sound runs on unheard, so that unmuting is heard in step at once.
    (void)s_.sound.setMuted(muted);
    publish(StateChange::Volume);
}

void Playback::N11Click() {
    if (!state_.marks.enabled(MenuItem::N11)) return;
    if (controlWindow_.controlWindowVisible()) {
        controlWindow_.closeControlWindow();
        setChecked(MenuItem::N11, false);
    } else {
        controlWindow_.showControlWindow();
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
    state_.stage = PlaybackStage::Closing;
    if (clock_.playing.load() != 0 || state_.marks.checked(MenuItem::N6)) {
        clock_.playing = 0;
        killTimers(true);
    }
    window_.setBordered(false);
    window_.setMaximized(true);
    while (clock_.stepLock.load() != 0) s_.messages.processPendingMessages();
    while (clock_.subTickBusy.load() != 0) s_.messages.processPendingMessages();
    clock_.stepLock = -1;

    if (state_.soundOpen) {
        (void)s_.sound.close();
        state_.soundOpen = false;
    }
    sec_.reader.reset();
    sec_.payload.reset();
    state_.framePeriod = 0;
    sec_.keyFrames = KeyFrameIndex{};
    sec_.clicks.clear();
    clickShown_ = nullptr;
    file_.source.reset();
    s_.tempFiles.removeAll();
    state_.stage = PlaybackStage::Closed;
    window_.exitProgram();
}

}  // namespace sr::engine
