// Preparing a section and starting its playback (repareplay2): lists, sound, layout, the first
// picture, the start signal, the timers and the sound.

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "container/sound.h"
#include "container/key_frame_index.h"
#include "engine/playback.h"

namespace sr::engine {

namespace {

bool fileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

int Playback::extractsound(const ByteSource& file, const SectionPayload& section, const std::string& name) {
    // A section played again uses the file of its earlier preparation.
    if (!s_.tempFiles.add(name) && fileExists(name)) return 1;

    std::FILE* out = std::fopen(name.c_str(), "wb");
    if (!out) {
        s_.view.showMessage("failed2");
        return -1;
    }
    auto head = readSoundHead(file, section);
    if (!head) {
        std::fclose(out);
        std::remove(name.c_str());
        return -1;
    }

    const bool progress = section.settings.progressWindow == 1;
    if (progress) {
        std::string label = "正在打开";
        if (multiSection_) label = "正在打开第" + std::to_string(currentSection_ + 1) + "节";
        s_.view.beginProgress(head->progressSteps + 1, label);
    }
    SoundSink sink = [&](std::span<const std::uint8_t> bytes) -> Result<void> {
        if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
            return makeError("cannot write the sound file " + name, ErrorKind::Io);
        return {};
    };
    SoundProgress step;
    if (progress) step = [&](std::int32_t position) { s_.view.stepProgress(position); };
    auto extracted = sr::extractsound(file, section, sink, step);
    const bool closed = std::fclose(out) == 0;
    if (progress) s_.view.endProgress();

    if (!extracted || !closed) {
        // The name stays listed; the partial file goes, so that a later preparation of this
        // section writes it anew instead of taking it for a finished one.
        std::remove(name.c_str());
        if (!extracted && extracted.error().kind == ErrorKind::Inflate) s_.view.showMessage("解压缩2失败");
        return -1;
    }
    return 1;
}

std::unique_ptr<FrameReader> Playback::makeReader(const SectionPayload& section) {
    FrameReaderHooks hooks;
    hooks.blockFailed = [this](const BlockFailure& failure) { blockFailed(failure); };
    hooks.cursorFailed = [this](const CursorFailure& failure) { reportOnce(failure.message); };
    hooks.blockDrawn = [this](const DrawnBlock& block) { onBlockDrawn(block); };
    hooks.recordRead = [this](const RecordRead& record) { onRecordRead(record); };
    return std::make_unique<FrameReader>(*file_.source, section, access_, std::move(hooks));
}

bool Playback::repareplay2(SectionRange range) {
    // Steps 1 to 6 read through a handle of their own; the frames through the frame stream.
    auto own = FileSource::open(file_.path);
    if (!own) {
        s_.view.showMessage("failed1");
        return false;
    }
    auto payload = readSection(**own, range);
    if (!payload) {
        s_.view.showMessage(payload.error().message);
        return false;
    }
    auto section = std::make_unique<SectionPayload>(std::move(*payload));
    applyFullScreenRule(section->settings);
    if (!initialising_) {
        // A section switch: the window's modes stay those the menu shows (the first section's, or
        // the user's later choices), not this section's stored ones.
        section->settings.fullScreen = marks_.checked(MenuItem::N1) ? 1 : 0;
        section->settings.showTime = marks_.checked(MenuItem::N10) ? 1 : 0;
        section->settings.autoScale = marks_.checked(MenuItem::N2) ? 1 : 0;
        section->settings.loop = marks_.checked(MenuItem::N3) ? 1 : 0;
        section->settings.exitAtEnd = marks_.checked(MenuItem::N7) ? 1 : 0;
    }
    settings_ = section->settings;
    KeyFrameIndex index = usableKeyFrames(**own, *section);
    keyFrames_ = std::move(index.keyFrames);
    keyFrameSized_ = std::move(index.frameSizedBlock);
    if (!index.problem.empty()) reportKeyFrameIndex(index.problem);
    clicks_ = section->clickEntries();
    clickShown_ = nullptr;

    soundOpen_ = false;
    if (section->hasSound() && !soundSwitchedOff(commandLine_)) {
        soundOpen_ = true;
        const std::string name = s_.tempFiles.soundFilePath(currentSection_);
        if (extractsound(**own, *section, name) == -1) {
            s_.view.showMessage("读取声音失败");
            soundOpen_ = false;
        } else if (!s_.sound.open(name)) {
            s_.view.showMessage("打开声音设备失败");
            soundOpen_ = false;
        }
    }
    own->reset();

    const SectionHeader& header = section->header;
    presentation_.setCaption(header.caption);

    // The display area: against the screen in full screen, else against the client area, which a
    // window that is not maximised first gets at 600 x 400.
    Size reference;
    if (settings_.fullScreen == 1) {
        reference = s_.view.screenSize();
    } else {
        if (settings_.maximized == 0) s_.view.setClientSize(kWindowedClientWidth, kWindowedClientHeight);
        reference = s_.view.clientSize();
    }
    presentation_.layout(reference.width, reference.height, header.frameWidth, header.frameHeight,
                         settings_.autoScale);
    s_.view.displayAreaChanged(presentation_.displayArea());

    setChecked(MenuItem::N6, false);
    setEnabled(MenuItem::N6, true);
    setChecked(MenuItem::N12, false);
    setEnabled(MenuItem::N12, true);
    setButton(ToolButton::ToolButton2, false, true);
    setButton(ToolButton::ToolButton7, false, true);

    range_ = PlayRange{};
    if (!multiSection_) {
        commandLine_ = normalisedCommandLine(commandLine_);
        range_ = parsePlayRange(commandLine_, header.frameCount);
    }

    frameCount_ = header.frameCount;
    markCount_ = static_cast<std::int32_t>(keyFrames_.size());

    reader_.reset();
    section_ = std::move(section);
    reader_ = makeReader(*section_);
    readBroken_ = false;
    faultReported_ = false;
    resetSeekState();

    if (range_.active) {
        reader_->frameBitmap() = Bitmap(header.frameWidth, header.frameHeight);
        if (decodetoframe(range_.start)) {
            // The stream stands at frame start + 1's first byte; its coordinates complete the
            // position the next step reads from.
            if (auto placed = reader_->positionAtRecord(reader_->recordStart(), range_.start + 1); !placed)
                reportReadError(placed.error());
        }
        nextFrame_ = range_.start + 1;
        subTick_ = 0;
        barCurrent_ = markCount_ - 1;
        for (std::int32_t j = 0; j + 1 < markCount_; ++j) {
            if (keyFrames_[j].frame <= nextFrame_ && nextFrame_ < keyFrames_[j + 1].frame) {
                barCurrent_ = j;
                break;
            }
        }
        drawKeyFrameBar();
    } else {
        beginStepRecord(0);
        if (auto first = reader_->startAtFrame0(); !first) reportReadError(first.error());
        endStepRecord(0);
        nextFrame_ = 1;
        subTick_ = 0;
        barCurrent_ = 0;
        drawKeyFrameBar();
    }

    presentation_.drawCaption(reader_->frameBitmap());
    if (header.hasCursor()) {
        const auto& cursor = reader_->cursorImage();
        presentation_.sizeCursorBackground(cursor ? cursor->image.width : kStandardIconSize,
                                           cursor ? cursor->image.height : kStandardIconSize);
    }
    showFirstPicture();

    s_.startEvent.signal(platform::kStartEventName);
    startTimers();
    playing_ = 1;
    stepLock_ = 0;

    if (soundOpen_) {
        const std::int64_t from = range_.active ? static_cast<std::int64_t>(header.framePeriod) * range_.start : 0;
        if (!s_.sound.playFrom(from)) {
            s_.view.showMessage("播放声音失败");
            (void)s_.sound.close();
            soundOpen_ = false;
        }
    }

    if (settings_.menuAllowed == 0) s_.view.setMenuAllowed(false);
    if (settings_.controlWindowAllowed == 0) setEnabled(MenuItem::N11, false);

    const Size screen = s_.view.screenSize();
    const Size control = s_.view.controlWindowSize();
    s_.view.moveControlWindow(screen.width - control.width - kControlWindowRightGap,
                              screen.height - control.height - kControlWindowBottomGap);
    if (settings_.controlWindowAllowed == 1 && settings_.controlWindowAtStart == 1) {
        setChecked(MenuItem::N11, true);
        s_.view.showControlWindow();
    } else if (settings_.controlWindowAllowed == 0 && s_.view.controlWindowVisible()) {
        s_.view.closeControlWindow();
    }
    return true;
}

void Playback::showFirstPicture() {
    presentation_.showFirstPicture(frameView(nullptr));
    s_.view.repaintDisplay();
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
        s_.view.showMessage("设置定时器失败");
        return;
    }
    const std::int32_t period = section_->header.framePeriod;
    subTicksPerFrame_ = std::max(period / kSubTickTargetMs, 1);
    glideSteps_ = subTicksPerFrame_;
    s_.messages.setSendsAbandoned(false);
    frameTimer_ = s_.timers.timeSetEvent(static_cast<std::uint32_t>(period), 1, frameTimerCallback(),
                                         platform::TimerKind::Periodic);
    if (frameTimer_ == 0) s_.view.showMessage("设置定时器失败");
    subTickTimer_ = s_.timers.timeSetEvent(static_cast<std::uint32_t>(period / subTicksPerFrame_), 1,
                                           subTickTimerCallback(), platform::TimerKind::Periodic);
    if (subTickTimer_ == 0) s_.view.showMessage("设置定时器失败");
}

void Playback::killTimers(bool reportFailures) {
    const bool frameKilled = s_.timers.timeKillEvent(frameTimer_);
    if (!frameKilled && reportFailures) s_.view.showMessage("error1");
    // A sub-tick send waiting for this thread would keep the kill waiting for it.
    s_.messages.setSendsAbandoned(true);
    const bool subTickKilled = s_.timers.timeKillEvent(subTickTimer_);
    if (!subTickKilled && reportFailures) s_.view.showMessage("error2");
    const bool periodEnded = s_.timers.timeEndPeriod(1);
    if (!periodEnded && reportFailures) s_.view.showMessage("error3");
    frameTimer_ = 0;
    subTickTimer_ = 0;
}

}  // namespace sr::engine
