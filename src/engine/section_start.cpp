// Preparing a section and starting its playback (repareplay2), in its steps: the section's modes,
// its lists, its sound, the layout, the controls, the start position with the first picture, the
// clock and the sound, the control window.

#include <algorithm>
#include <filesystem>

#include "container/key_frame_index.h"
#include "engine/playback.h"
#include "engine/section_sound_file.h"

namespace sr::engine {

namespace {

bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

bool Playback::repareplay2(SectionRange range) {
    // The section's settings, lists and sound are read through a handle of their own; the frames
    // through the frame stream.
    auto own = reopenPlayerFile(file_);
    if (!own) {
        showMessage(text("failed1"));
        return false;
    }
    auto section = readSectionModes(**own, range);
    if (!section) return false;
    readLists(**own, *section);
    prepareSound(**own, *section);
    own->reset();

    presentation_.setCaption(section->header.caption);
    sec_.reader.reset();
    sec_.payload = std::move(section);
    layOut();
    resetControls();
    placeAtStart();
    showFirstPicture();
    s_.startEvent.signal(platform::kStartEventName);
    startClockAndSound();
    placeControlWindow();
    return true;
}

std::unique_ptr<SectionPayload> Playback::readSectionModes(const ByteSource& own, SectionRange range) {
    auto payload = readSection(own, range);
    if (!payload) {
        showMessage(payload.error().message);
        return nullptr;
    }
    auto section = std::make_unique<SectionPayload>(std::move(*payload));
    applyFullScreenRule(section->settings);
    if (state_.stage != PlaybackStage::Initialising) {
        // A section switch: the window's modes stay those the menu shows (the first section's, or
        // the user's later choices), not this section's stored ones.
        section->settings.fullScreen = state_.marks.checked(MenuItem::N1) ? 1 : 0;
        section->settings.showTime = state_.marks.checked(MenuItem::N10) ? 1 : 0;
        section->settings.autoScale = state_.marks.checked(MenuItem::N2) ? 1 : 0;
        section->settings.loop = state_.marks.checked(MenuItem::N3) ? 1 : 0;
        section->settings.exitAtEnd = state_.marks.checked(MenuItem::N7) ? 1 : 0;
    }
    settings_ = section->settings;
    return section;
}

void Playback::readLists(const ByteSource& own, const SectionPayload& section) {
    sec_.keyFrames = usableKeyFrames(own, section);
    if (!sec_.keyFrames.problem.empty()) reportKeyFrameIndex(sec_.keyFrames.problem);
    sec_.clicks = section.clickEntries();
    clickShown_ = nullptr;
}

void Playback::prepareSound(const ByteSource& own, const SectionPayload& section) {
    state_.soundOpen = false;
    if (!section.hasSound() || soundSwitchedOff(commandLine_)) return;
    state_.soundOpen = true;
    const std::string name = s_.tempFiles.soundFilePath(state_.section);
    const int written = writeSoundFile(own, section, name);
    if (written == 0) {
        state_.soundOpen = false;  // no room for it, as already said
    } else if (written == -1) {
        showMessage(text("读取声音失败"));
        state_.soundOpen = false;
    } else if (!s_.sound.open(name)) {
        showMessage(text("打开声音设备失败"));
        state_.soundOpen = false;
    } else {
        // A device may start each file as recorded.
        (void)s_.sound.setVolume(state_.volume / 100.0);
        (void)s_.sound.setMuted(state_.muted);
    }
}

// The section's sound as the WAV file `name`: 1 when it is ready (written now or by an earlier
// preparation of the same section), -1 on failure, 0 when the temporary directory has no room for
// it (said in a message of its own: a small file may claim a sound of gigabytes).
int Playback::writeSoundFile(const ByteSource& file, const SectionPayload& section, const std::string& name) {
    if (!s_.tempFiles.add(name) && fileExists(name)) return 1;

    SoundFileProgress progress;
    if (section.settings.progressWindow == 1) {
        progress.start = [&](std::int32_t steps) {
            const std::string label =
                multiSection() ? text("正在打开第%1节", {std::to_string(state_.section + 1)}) : text("正在打开");
            progress_.beginProgress(steps, label);
        };
        progress.step = [&](std::int32_t position) { progress_.stepProgress(position); };
        progress.end = [&] { progress_.endProgress(); };
    }
    // The name stays listed on a failure; a partial file is gone, so that a later preparation of
    // this section writes it anew instead of taking it for a finished one.
    const auto failure = writeSectionSound(file, section, name, s_.tempFiles, progress);
    if (!failure) return 1;
    switch (failure->step) {
        case SoundFileStep::Room: showMessage(text("声音无法解压: %1", {failure->error.message})); return 0;
        case SoundFileStep::Create: showMessage(text("failed2")); return -1;
        case SoundFileStep::Unpack:
            if (failure->error.kind == ErrorKind::Inflate) showMessage(text("解压缩2失败"));
            return -1;
        case SoundFileStep::Head:
        case SoundFileStep::Close: return -1;
    }
    return -1;
}

void Playback::layOut() {
    // Against the screen in full screen, else against the client area, which a window that is not
    // maximised first gets at 600 x 400.
    Size reference;
    if (settings_.fullScreen == 1) {
        reference = window_.screenSize();
    } else {
        if (settings_.maximized == 0) window_.setClientSize(kWindowedClientWidth, kWindowedClientHeight);
        reference = surface_.clientSize();
    }
    const SectionHeader& header = sec_.payload->header;
    presentation_.layout(reference.width, reference.height, header.frameWidth, header.frameHeight,
                         settings_.autoScale);
    surface_.displayAreaChanged(presentation_.displayArea());
}

void Playback::resetControls() {
    setChecked(MenuItem::N6, false);
    setEnabled(MenuItem::N6, true);
    setChecked(MenuItem::N12, false);
    // Fast play and a speed other than 1x exclude each other, as fast play and pause do.
    const bool fastAllowed = clock_.speed.load() == kNormalSpeed;
    setEnabled(MenuItem::N12, fastAllowed);
    setButton(ToolButton::ToolButton2, false, true);
    setButton(ToolButton::ToolButton7, false, fastAllowed);
}

std::unique_ptr<FrameReader> Playback::makeReader(const SectionPayload& section) {
    FrameReaderHooks hooks;
    hooks.blockFailed = [this](const BlockFailure& failure) { blockFailed(failure); };
    hooks.cursorFailed = [this](const CursorFailure& failure) { reportOnce(failure.message); };
    hooks.blockDrawn = [this](const DrawnBlock& block) { seeks_.onBlockDrawn(block); };
    hooks.recordRead = [this](const RecordRead& record) { seeks_.onRecordRead(record); };
    return std::make_unique<FrameReader>(*file_.source, section, access_, std::move(hooks));
}

// Frame 0, or with a play range the frame before its start, composed on the FrameBitmap with the
// caption; the stream at the next frame's record.
void Playback::placeAtStart() {
    const SectionHeader& header = sec_.payload->header;
    sec_.range = PlayRange{};
    if (!multiSection()) {
        commandLine_ = normalisedCommandLine(commandLine_);
        sec_.range = parsePlayRange(commandLine_, header.frameCount);
    }
    state_.frameCount = header.frameCount;
    state_.framePeriod = header.framePeriod;
    state_.keyFrameBar.markCount = keyFrameCount();

    sec_.reader = makeReader(*sec_.payload);
    faults_ = ReadFaults{};
    const std::size_t pictureBytes = static_cast<std::size_t>(header.frameWidth) * header.frameHeight * 4;
    seeks_.reset(&sec_.keyFrames, state_.frameCount, header.framePeriod, pictureBytes);

    FrameReader& reader = *sec_.reader;
    if (sec_.range.active) {
        reader.frameBitmap() = Bitmap(header.frameWidth, header.frameHeight);
        if (decodetoframe(sec_.range.start)) {
            // The stream stands at frame start + 1's first byte; its coordinates complete the
            // position the next step reads from.
            if (auto placed = reader.positionAtRecord(reader.recordStart(), sec_.range.start + 1); !placed)
                reportReadError(placed.error());
        }
        state_.nextFrame = sec_.range.start + 1;
        state_.keyFrameBar.current = keyFrameAtOrBefore(sec_.keyFrames.keyFrames, state_.nextFrame);
    } else {
        seeks_.beginStepRecord(0, faults_.broken, reader, sec_.payload->headerPos);
        if (auto first = reader.startAtFrame0(); !first) reportReadError(first.error());
        seeks_.endStepRecord(0, reader);
        state_.nextFrame = 1;
        state_.keyFrameBar.current = 0;
    }
    clock_.subTick = 0;
    drawKeyFrameBar();

    presentation_.drawCaption(reader.frameBitmap());
    if (header.hasCursor()) {
        const auto& cursor = reader.cursorImage();
        presentation_.sizeCursorBackground(cursor ? cursor->image.width : kStandardIconSize,
                                           cursor ? cursor->image.height : kStandardIconSize);
    }
}

void Playback::showFirstPicture() {
    presentation_.showFirstPicture(frameView(false));
    surface_.repaintDisplay();
}

void Playback::startClockAndSound() {
    startTimers();
    clock_.playing = 1;
    clock_.stepLock = 0;
    if (!state_.soundOpen) return;
    const std::int64_t from = sec_.range.active ? static_cast<std::int64_t>(framePeriod()) * sec_.range.start : 0;
    if (!s_.sound.playFrom(from)) {
        showMessage(text("播放声音失败"));
        (void)s_.sound.close();
        state_.soundOpen = false;
    }
}

void Playback::placeControlWindow() {
    if (settings_.menuAllowed == 0) {
        state_.menuAllowed = false;
        publish(StateChange::MenuAllowed);
    }
    if (settings_.controlWindowAllowed == 0) setEnabled(MenuItem::N11, false);

    const Size screen = window_.screenSize();
    const Size control = controlWindow_.controlWindowSize();
    controlWindow_.moveControlWindow(screen.width - control.width - kControlWindowRightGap,
                              screen.height - control.height - kControlWindowBottomGap);
    if (settings_.controlWindowAllowed == 1 && settings_.controlWindowAtStart == 1) {
        setChecked(MenuItem::N11, true);
        controlWindow_.showControlWindow();
    } else if (settings_.controlWindowAllowed == 0 && controlWindow_.controlWindowVisible()) {
        // Closed as its close box closes it.
        controlWindow_.closeControlWindow();
        controlWindowClosed();
    }
}

platform::TimerCallback Playback::frameTimerCallback() {
    return [this](platform::TimerId) { FrameTimerProc(); };
}

platform::TimerCallback Playback::subTickTimerCallback() {
    return [this](platform::TimerId) { SubTickTimerProc(); };
}

void Playback::startTimers() {
    platform::TimerCaps caps;
    if (!s_.timers.timeGetDevCaps(caps) || !s_.timers.timeBeginPeriod(1)) {
        showMessage(text("设置定时器失败"));
        return;
    }
    const std::int32_t period = framePeriod();
    clock_.subTicksPerFrame = std::max(period / kSubTickTargetMs, 1);
    clock_.glideSteps = clock_.subTicksPerFrame;
    s_.messages.setSendsAbandoned(false);
    setFrameTimer(frameTickPeriod(period, clock_.speed.load()));
    if (clock_.frameTimer == 0) showMessage(text("设置定时器失败"));
    clock_.subTickTimer = s_.timers.timeSetEvent(subTickPeriod(period, clock_.speed.load(), clock_.subTicksPerFrame), 1,
                                                 subTickTimerCallback(), platform::TimerKind::Periodic);
    if (clock_.subTickTimer == 0) showMessage(text("设置定时器失败"));
}

void Playback::setFrameTimer(std::uint32_t periodMs) {
    clock_.tickFramePeriod = framePeriod();
    clock_.frameTicks = 0;
    clock_.frameTimer = s_.timers.timeSetEvent(periodMs, 1, frameTimerCallback(), platform::TimerKind::Periodic);
}

void Playback::killTimers(bool reportFailures) {
    const bool frameKilled = s_.timers.timeKillEvent(clock_.frameTimer);
    if (!frameKilled && reportFailures) showMessage(text("error1"));
    // A sub-tick send waiting for this thread would keep the kill waiting for it.
    s_.messages.setSendsAbandoned(true);
    const bool subTickKilled = s_.timers.timeKillEvent(clock_.subTickTimer);
    if (!subTickKilled && reportFailures) showMessage(text("error2"));
    const bool periodEnded = s_.timers.timeEndPeriod(1);
    if (!periodEnded && reportFailures) showMessage(text("error3"));
    clock_.frameTimer = 0;
    clock_.subTickTimer = 0;
}

}  // namespace sr::engine
