// The frame clock: the two timer callbacks, the frame step and the glide step.

#include <algorithm>

#include "engine/playback.h"

namespace sr::engine {

namespace {

constexpr std::int32_t kEscapeKey = 27;

}  // namespace

void Playback::FrameTimerProc() {
    // A tick between two frames that come due (at a speed) neither steps nor counts as missed.
    if (!clock_.takeFrameTick()) return;
    std::int32_t v = clock_.stepLock.load();
    for (;;) {
        if (v == 0) {
            if (clock_.fastPlay.load() || clock_.playing.load() != 0) s_.messages.postFrameStep();
            return;
        }
        // Held, or a step that ended meanwhile: the tick is lost.
        if (v < 0) return;
        // A tick missed by the running step; counted only while the step still runs.
        if (clock_.stepLock.compare_exchange_weak(v, v + 1)) return;
    }
}

void Playback::SubTickTimerProc() {
    if (clock_.fastPlay.load() || clock_.stepLock.load() != 0) {
        ++clock_.subTick;
        return;
    }
    clock_.subTickBusy = 1;
    s_.messages.sendSubTick();
    clock_.subTickBusy = 0;
}

std::string Playback::timeText(std::int32_t shownFrames) const {
    return playTimeText(shownFrames, state_.frameCount, framePeriod());
}

void Playback::FrameStep() {
    if (stepHeldBack()) return;
    if (!clock_.takeStepLock()) return;
    if (!sec_.payload || !sec_.reader) {
        clock_.releaseStepLock();
        return;
    }
    if (state_.nextFrame >= state_.frameCount || (sec_.range.active && state_.nextFrame >= sec_.range.end)) {
        // Released first: closing waits for the lock, and restarting runs a step of its own.
        clock_.releaseStepLock();
        endAction();
        return;
    }
    whileBusy([this] { runStep(); });
}

bool Playback::stepHeldBack() {
    // Delivered by a modal message box (of a step, a seek or a section's preparation): a step must
    // not run inside what that box interrupted, so it is posted again when that has ended.
    if (!stepRunning_ && !held_.inMessageBox()) return false;
    ++held_.frameSteps;
    return true;
}

void Playback::runStep() {
    stepRunning_ = true;
    const auto& keyFrames = sec_.keyFrames.keyFrames;
    KeyFrameBarState& bar = state_.keyFrameBar;
    if (bar.current < bar.markCount - 1 && keyFrames[static_cast<std::size_t>(bar.current) + 1].frame <= state_.nextFrame) {
        ++bar.current;
        drawKeyFrameBar();
    }
    state_.frameLabel = text("帧: %1/%2 时间: %3", {std::to_string(state_.nextFrame + 1), std::to_string(state_.frameCount),
                                                   timeText(state_.nextFrame + 1)});
    publish(StateChange::FrameLabel);
    state_.position = state_.nextFrame + 1;
    publish(StateChange::Position);
    state_.caption = timeText(state_.nextFrame) + " " + settings_.title();
    publish(StateChange::Caption);

    clock_.subTick = 0;
    clock_.glideSteps = 0;
    readNextRecord();
    presentation_.drawCaption(sec_.reader->frameBitmap());
    const FrameView view = frameView(true);
    clickShown_ = view.click;
    clickHold_ = view.click != nullptr;
    presentation_.present(view);
    surface_.repaintDisplay();
    ++state_.nextFrame;
    catchUp();
    finishStep();
}

void Playback::readNextRecord() {
    FrameReader& reader = *sec_.reader;
    seeks_.beginStepRecord(state_.nextFrame, faults_.broken, reader, sec_.payload->headerPos);
    if (!faults_.broken) {
        if (auto read = reader.readframe(state_.nextFrame); !read) reportReadError(read.error());
    }
    seeks_.endStepRecord(state_.nextFrame, reader);
}

void Playback::catchUp() {
    const std::int32_t ticks = clock_.stepLock.load();
    const std::int32_t lastTwo = state_.frameCount - 2;
    if (ticks <= 1 || clock_.playing.load() == 0 || state_.nextFrame >= lastTwo || faults_.broken) return;
    for (std::int32_t i = 0; i < ticks - 1; ++i) {
        // The last two frames are always shown.
        if (state_.nextFrame >= lastTwo) break;
        auto skipped = sec_.reader->skipemptyframe();
        if (!skipped) {
            reportReadError(skipped.error());
            break;
        }
        if (!*skipped) break;
        ++state_.nextFrame;
    }
}

void Playback::finishStep() {
    clock_.glideSteps = clock_.subTicksPerFrame - clock_.subTick.exchange(0) - 1;
    stepRunning_ = false;
    clock_.releaseStepLock();
}

void Playback::endAction() {
    if (!multiSection()) {
        if (!state_.marks.checked(MenuItem::N3) || sec_.range.active)
            FormClose();
        else
            N4Click();
        return;
    }
    if (state_.section != sectionCount() - 1)
        playdjexei(state_.section + 1);
    else if (!state_.marks.checked(MenuItem::N3))
        FormClose();
    else
        playdjexei(0);
}

FrameView Playback::frameView(bool lookUpClick) const {
    FrameOverlays overlays;
    overlays.clickLookup = lookUpClick && settings_.clickLookup == 1;
    overlays.clickMarks = settings_.clickMarks == 1;
    overlays.time = settings_.showTime == 1;
    return makeFrameView(*sec_.reader, state_.nextFrame, sec_.clicks, overlays);
}

void Playback::GlideStep() {
    if (clock_.playing.load() == 0) return;
    const std::int32_t tick = ++clock_.subTick;
    if (clock_.stepLock.load() != 0) return;
    if (tick >= clock_.glideSteps) return;
    if (!sec_.reader || !sec_.payload->header.hasCursor()) return;
    const FrameReader& reader = *sec_.reader;
    const PointF from = reader.cursorPos();
    const PointF to = reader.nextCursorPos();
    const PointF none{kNoCursor, kNoCursor};
    if (from == none || to == none) return;
    if (clickHold_) {
        // The cursor rests on the clicked spot for the first half of the period.
        if (tick > clock_.glideSteps / 2) {
            clock_.glideSteps -= tick;
            clock_.subTick = 0;
            clickHold_ = false;
        }
        return;
    }
    if (presentation_.stretchActive()) return;
    const auto& cursor = reader.cursorImage();
    presentation_.glide(cursor ? &*cursor : nullptr, from, to, tick, clock_.glideSteps);
    surface_.repaintDisplay();
}

void Playback::WMKeyDown(std::int32_t virtualKey) {
    if (virtualKey == kEscapeKey) N8Click();
}

void Playback::reportReadError(const Error& error) {
    faults_.broken = true;
    reportOnce(error.message);
}

void Playback::reportOnce(const std::string& message) {
    if (faults_.reported) return;
    faults_.reported = true;
    showMessage(message);
}

void Playback::blockFailed(const BlockFailure& failure) {
    switch (failure.kind) {
        case ErrorKind::Inflate: showMessage(text("高度无损解压缩出错")); break;
        case ErrorKind::Capacity: showMessage(text("解压缩1出错")); break;
        default: reportOnce(failure.message); break;
    }
}

}  // namespace sr::engine
