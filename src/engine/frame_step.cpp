// The frame clock: the two timer callbacks, the frame step and the glide step.

#include <algorithm>

#include "engine/playback.h"

namespace sr::engine {

namespace {

constexpr std::int32_t kEscapeKey = 27;

}  // namespace

void Playback::FrameTimerProc() {
    std::int32_t v = stepLock_.load();
    for (;;) {
        if (v == 0) {
            if (fastPlay_.load() || playing_.load() != 0) s_.messages.postFrameStep();
            return;
        }
        // Held, or a step that ended meanwhile: the tick is lost.
        if (v < 0) return;
        // A tick missed by the running step; counted only while the step still runs.
        if (stepLock_.compare_exchange_weak(v, v + 1)) return;
    }
}

void Playback::SubTickTimerProc() {
    if (fastPlay_.load() || stepLock_.load() != 0) {
        ++subTick_;
        return;
    }
    subTickBusy_ = 1;
    s_.messages.sendSubTick();
    subTickBusy_ = 0;
}

std::string Playback::timeText(std::int32_t shownFrames) const {
    const std::int32_t period = section_->header.framePeriod;
    return FormatPlayTime(shownFrames, period) + "/" + FormatPlayTime(frameCount_, period);
}

void Playback::FrameStep() {
    if (stepRunning_) {
        // Delivered by the modal message box of the step that runs: it must not start a second
        // step inside the first, so it is posted again when that step has ended.
        ++heldFrameSteps_;
        return;
    }
    if (!takeStepLock()) return;
    if (!section_ || !reader_) {
        releaseStepLock();
        return;
    }

    if (nextFrame_ >= frameCount_ || (range_.active && nextFrame_ >= range_.end)) {
        // Released first: closing waits for the lock, and restarting runs a step of its own.
        releaseStepLock();
        endAction();
        return;
    }
    stepRunning_ = true;

    if (barCurrent_ < markCount_ - 1 && keyFrames_[static_cast<std::size_t>(barCurrent_) + 1].frame <= nextFrame_) {
        ++barCurrent_;
        drawKeyFrameBar();
    }
    s_.view.setFrameLabel("帧: " + std::to_string(nextFrame_ + 1) + "/" + std::to_string(frameCount_) +
                          " 时间: " + timeText(nextFrame_ + 1));
    s_.view.refreshdingwei(nextFrame_ + 1);
    s_.view.setCaption(timeText(nextFrame_) + " " + settings_.title());

    subTick_ = 0;
    glideSteps_ = 0;
    readNextRecord();
    presentation_.drawCaption(reader_->frameBitmap());
    const ClickEntry* click = lookUpClick();
    presentation_.present(frameView(click));
    s_.view.repaintDisplay();
    ++nextFrame_;
    catchUp();
    finishStep();
}

void Playback::readNextRecord() {
    beginStepRecord(nextFrame_);
    if (!readBroken_) {
        if (auto read = reader_->readframe(nextFrame_); !read) reportReadError(read.error());
    }
    endStepRecord(nextFrame_);
}

const ClickEntry* Playback::lookUpClick() {
    clickHold_ = false;
    clickShown_ = nullptr;
    if (settings_.clickLookup != 1) return nullptr;
    const std::string frameLine = std::to_string(nextFrame_);
    for (std::size_t i = 0; i < clicks_.size(); ++i) {
        if (clicks_[i].frameLine != frameLine) continue;
        // Of two entries in a row for the same frame, the later one counts.
        if (i + 1 < clicks_.size() && clicks_[i + 1].frameLine == frameLine) ++i;
        clickHold_ = true;
        clickShown_ = &clicks_[i];
        break;
    }
    return clickShown_;
}

void Playback::catchUp() {
    const std::int32_t ticks = stepLock_.load();
    if (ticks <= 1 || playing_.load() == 0 || nextFrame_ >= frameCount_ - 2 || readBroken_) return;
    for (std::int32_t i = 0; i < ticks - 1; ++i) {
        // The last two frames are always shown.
        if (nextFrame_ >= frameCount_ - 2) break;
        auto skipped = reader_->skipemptyframe();
        if (!skipped) {
            reportReadError(skipped.error());
            break;
        }
        if (!*skipped) break;
        ++nextFrame_;
    }
}

void Playback::finishStep() {
    glideSteps_ = subTicksPerFrame_ - subTick_.exchange(0) - 1;
    stepRunning_ = false;
    releaseStepLock();

    for (; heldFrameSteps_ > 0; --heldFrameSteps_) s_.messages.postFrameStep();
    if (resizeHeld_) {
        resizeHeld_ = false;
        FormResize();
    }
    if (closeHeld_) {
        closeHeld_ = false;
        FormClose();
    }
    if (heldSection_ >= 0 && !closing_) {
        const std::int32_t section = heldSection_;
        heldSection_ = -1;
        playdjexei(section);
    }
}

void Playback::endAction() {
    if (!multiSection_) {
        if (!marks_.checked(MenuItem::N3) || range_.active)
            FormClose();
        else
            N4Click();
        return;
    }
    if (currentSection_ != sectionCount_ - 1)
        playdjexei(currentSection_ + 1);
    else if (!marks_.checked(MenuItem::N3))
        FormClose();
    else
        playdjexei(0);
}

FrameView Playback::frameView(const ClickEntry* click) const {
    FrameView view;
    view.frame = &reader_->frameBitmap();
    view.hasCursor = section_->header.hasCursor();
    view.cursor = reader_->cursorImage() ? &*reader_->cursorImage() : nullptr;
    view.cursorPos = reader_->cursorPos();
    view.click = click;
    view.clickMarks = settings_.clickMarks == 1;
    view.showTime = settings_.showTime == 1;
    view.timeText = timeText(nextFrame_ + 1);
    return view;
}

void Playback::GlideStep() {
    if (playing_.load() == 0) return;
    const std::int32_t tick = ++subTick_;
    if (stepLock_.load() != 0) return;
    if (tick >= glideSteps_) return;
    if (!reader_ || !section_->header.hasCursor()) return;
    const PointF from = reader_->cursorPos();
    const PointF to = reader_->nextCursorPos();
    const PointF none{kNoCursor, kNoCursor};
    if (from == none || to == none) return;
    if (clickHold_) {
        // The cursor rests on the clicked spot for the first half of the period.
        if (tick > glideSteps_ / 2) {
            glideSteps_ -= tick;
            subTick_ = 0;
            clickHold_ = false;
        }
        return;
    }
    if (presentation_.stretchActive()) return;
    const auto& cursor = reader_->cursorImage();
    presentation_.glide(cursor ? &*cursor : nullptr, from, to, tick, glideSteps_);
    s_.view.repaintDisplay();
}

void Playback::WMKeyDown(std::int32_t virtualKey) {
    if (virtualKey == kEscapeKey) N8Click();
}

void Playback::reportReadError(const Error& error) {
    readBroken_ = true;
    reportOnce(error.message);
}

void Playback::reportOnce(const std::string& message) {
    if (faultReported_) return;
    faultReported_ = true;
    s_.view.showMessage(message);
}

void Playback::blockFailed(const BlockFailure& failure) {
    switch (failure.kind) {
        case ErrorKind::Inflate: s_.view.showMessage("高度无损解压缩出错"); break;
        case ErrorKind::Capacity: s_.view.showMessage("解压缩1出错"); break;
        default: reportOnce(failure.message); break;
    }
}

}  // namespace sr::engine
