// Placing the frame stream at another frame: at a key frame's record, or behind a frame rebuilt
// from the key frame at or before it; the jumps of the windows built on them; and the kept states
// that let a seek start nearer to its frame than the key frame.

#include <algorithm>

#include "engine/playback.h"

namespace sr::engine {

namespace {

// The positioning bar's catch-up progress runs from x = 2 to x = 272.
constexpr std::int64_t kProgressWidth = 272;
// A seek's catch-up keeps a state every this many of the frame step's spacing: keeping one costs
// about as much as decoding a few frames, and the seek is waited for.
constexpr std::int32_t kCatchUpSpacing = 3;

// Marks `flag` for the lifetime of the guard.
class Flag {
public:
    explicit Flag(bool& flag) : flag_(flag) { flag_ = true; }
    ~Flag() { flag_ = false; }
    Flag(const Flag&) = delete;
    Flag& operator=(const Flag&) = delete;

private:
    bool& flag_;
};

}  // namespace

std::int32_t Playback::keyFrameAt(std::int32_t frame) const {
    auto it = std::lower_bound(keyFrames_.begin(), keyFrames_.end(), frame,
                               [](const KeyFrame& k, std::int32_t f) { return k.frame < f; });
    if (it == keyFrames_.end() || it->frame != frame) return -1;
    return static_cast<std::int32_t>(it - keyFrames_.begin());
}

std::int32_t Playback::runOf(std::int32_t frame) const {
    // The first i with kf[i] = n or kf[i] < n < kf[i + 1], else the last key frame: with ascending
    // frame numbers, the last key frame not after n.
    const auto count = static_cast<std::int32_t>(keyFrames_.size());
    for (std::int32_t i = 0; i + 1 < count; ++i) {
        const std::int32_t k = keyFrames_[static_cast<std::size_t>(i)].frame;
        if (k == frame || (k < frame && frame < keyFrames_[static_cast<std::size_t>(i) + 1].frame)) return i;
    }
    return count - 1;
}

void Playback::setKeyFrameBar(std::int32_t current) {
    if (current == barCurrent_) return;
    barCurrent_ = current;
    drawKeyFrameBar();
}

Result<void> Playback::seekkeyframe(std::int32_t k) {
    if (!reader_ || k < 0 || k >= static_cast<std::int32_t>(keyFrames_.size()))
        return makeError("seekkeyframe: no key frame " + std::to_string(k));
    const KeyFrame& key = keyFrames_[static_cast<std::size_t>(k)];
    // The next frame step reads the key frame's record and takes the kept bitmap up from there.
    seekPictureValid_ = false;
    SR_TRY(reader_->positionAtRecord(section_->headerPos + key.offset, key.frame));
    // The stream is in step with the records again.
    readBroken_ = false;
    return {};
}

bool Playback::decodekeyframe(std::int32_t k, Bitmap& target) {
    if (!reader_ || k < 0 || k >= static_cast<std::int32_t>(keyFrames_.size())) return false;
    const KeyFrame& key = keyFrames_[static_cast<std::size_t>(k)];
    seekPictureValid_ = false;
    const bool nested = seeking_;
    if (!nested) seeking_ = true;
    auto decoded = reader_->decodeKeyRecord(section_->headerPos + key.offset, key.frame, target);
    if (!nested) seeking_ = false;
    if (!decoded) {
        reportReadError(decoded.error());
        return false;
    }
    return true;
}

bool Playback::decodetoframe(std::int32_t n, bool progress) {
    if (!reader_ || n >= frameCount_ || n < -1) return false;
    if (n == -1) {
        seekPictureValid_ = false;
        if (auto placed = reader_->placeAtRecord(section_->framesPos(), 0); !placed) {
            reportReadError(placed.error());
            return false;
        }
        readBroken_ = false;
        setKeyFrameBar(0);
        return true;
    }

    const std::int32_t run = runOf(n);
    const std::int32_t keyFrame = keyFrames_[static_cast<std::size_t>(run)].frame;
    Flag seeking(seeking_);
    seekPictureValid_ = false;
    runCursorLoaded_ = false;

    // The working bitmap (in the kept one's memory, which the seek replaces): the key frame's
    // picture, or a kept state of the same run nearer to n.
    Bitmap working = std::move(seekPicture_);
    std::int32_t from = keyFrame;
    if (const SeekPoint* kept = cache_.find(run, n)) {
        const SeekPoint point = *kept;
        cache_.picture(point, working);
        changes_.start(point.frame, working.width, working.height);
        if (point.cursorLoaded) reader_->setCursorImage(point.cursor);
        if (section_->header.hasCursor()) reader_->setCursorPos(point.cursorPos);
        runCursorLoaded_ = point.cursorLoaded;
        if (auto placed = reader_->placeAtRecord(point.nextRecord, point.frame + 1); !placed) {
            reportReadError(placed.error());
            return false;
        }
        from = point.frame;
    } else {
        if (!decodekeyframe(run, working)) return false;
        changes_.start(-1, working.width, working.height);
        rememberSeekPoint(keyFrame, reader_->recordStart(), working);
    }

    // The segment of the frame the next step shows.
    std::int32_t segment = 0;
    for (std::int32_t j = 0; j < static_cast<std::int32_t>(keyFrames_.size()); ++j) {
        if (keyFrames_[static_cast<std::size_t>(j)].frame <= n + 1) segment = j;
    }
    setKeyFrameBar(segment);

    if (n > from) {
        auto afterRecord = [&](std::int32_t f) {
            if (progress)
                s_.view.drawCatchUpProgress(static_cast<std::int32_t>((f - from) * kProgressWidth / (n - from)));
            if (f < n && (f - keyFrame) % (kCatchUpSpacing * rememberEvery_) == 0)
                rememberSeekPoint(f, reader_->streamPosition(), working);
        };
        if (auto decoded = reader_->decodeRecords(n, working, afterRecord); !decoded) {
            reportReadError(decoded.error());
            return false;
        }
    }
    rememberSeekPoint(n, reader_->recordStart(), working);

    reader_->frameBitmap().draw(working, 0, 0);
    readBroken_ = false;
    // The working bitmap stays beside the FrameBitmap for the steps that follow.
    if (cache_.budget() == 0) return true;
    seekPicture_ = std::move(working);
    seekPictureValid_ = true;
    seekFrame_ = n;
    seekRun_ = run;
    seekCursorLoaded_ = runCursorLoaded_;
    return true;
}

void Playback::showFrame(std::int32_t t) {
    if (!reader_ || closing_ || stepRunning_ || t < 0 || t >= frameCount_) return;
    if (!decodetoframe(t - 1, true)) return;
    // The stream stands at frame t's first byte; its coordinates complete the position the step
    // reads from.
    if (auto placed = reader_->positionAtRecord(reader_->recordStart(), t); !placed) {
        reportReadError(placed.error());
        return;
    }
    nextFrame_ = t;
    FrameStep();
}

void Playback::restartAtKeyFrame(std::int32_t k) {
    if (!reader_ || closing_ || stepRunning_ || k < 0 || k >= static_cast<std::int32_t>(keyFrames_.size())) return;
    barCurrent_ = k;
    drawKeyFrameBar();
    if (auto placed = seekkeyframe(k); !placed) {
        reportReadError(placed.error());
        return;
    }
    nextFrame_ = keyFrames_[static_cast<std::size_t>(k)].frame;
    if (soundOpen_ && !marks_.checked(MenuItem::N6) && !marks_.checked(MenuItem::N12)) {
        (void)s_.sound.stop();
        (void)s_.sound.playFrom(static_cast<std::int64_t>(section_->header.framePeriod) * nextFrame_);
    }
    FrameStep();
}

// --- kept states ---

void Playback::setSeekMemoryBudget(std::size_t bytes) {
    seekBudget_ = bytes;
    const std::size_t picture =
        section_ ? static_cast<std::size_t>(section_->header.frameWidth) * section_->header.frameHeight * 4 : 0;
    // The working bitmap kept beside the FrameBitmap counts against the budget too.
    cache_.setBudget(bytes > picture ? bytes - picture : 0);
    if (cache_.budget() == 0) {
        seekPictureValid_ = false;
        seekPicture_ = Bitmap();
    }
}

std::size_t Playback::seekMemory() const { return cache_.bytes() + seekPicture_.pixels.capacity() * 4; }

void Playback::resetSeekState() {
    cache_.reset(keyFrames_, frameCount_);
    setSeekMemoryBudget(seekBudget_);
    seekPictureValid_ = false;
    seekKeyPending_ = false;
    seekFrame_ = -1;
    seekRun_ = 0;
    stepRecordKey_ = -1;
    stepRecordFrame_ = -1;
    // About one state a second of playback.
    const std::int32_t period = section_ ? std::max(section_->header.framePeriod, 1) : 1000;
    rememberEvery_ = std::max(1000 / period, 1);
}

void Playback::rememberSeekPoint(std::int32_t frame, std::int64_t nextRecord, const Bitmap& picture) {
    if (cache_.budget() == 0 || cache_.contains(frame)) return;
    SeekPoint point;
    point.frame = frame;
    point.keyIndex = runOf(frame);
    point.cursorLoaded = seeking_ ? runCursorLoaded_ : seekCursorLoaded_;
    if (point.cursorLoaded) point.cursor = reader_->cursorImage();
    point.cursorPos = reader_->cursorPos();
    point.nextRecord = nextRecord;
    cache_.remember(point, picture, &changes_);
    // The picture goes on from this state.
    changes_.start(frame, picture.width, picture.height);
}

// --- the working bitmap kept during playback ---
//
// A frame step composes record f onto the FrameBitmap; a seek to f would compose it onto a working
// bitmap that began as the key frame's picture. The two differ where the caption was written, and
// when pictures of other sizes meet. So the step keeps that working bitmap too, drawing each block
// onto it as the reader reports it, and starting it again at each key frame whose record the seek
// would read the same way. States of it are what the cache keeps.

void Playback::beginStepRecord(std::int32_t frame) {
    stepRecordFrame_ = frame;
    stepRecordKey_ = keyFrameAt(frame);
    if (cache_.budget() == 0) {
        seekPictureValid_ = false;
        return;
    }
    if (stepRecordKey_ < 0) return;
    const KeyFrame& key = keyFrames_[static_cast<std::size_t>(stepRecordKey_)];
    // The seek decodes the key frame's block at the frame's size from the index's offset; the step
    // decodes it at its rectangle's size from wherever the stream stands.
    seekPictureValid_ = !readBroken_ && keyFrameSized_[static_cast<std::size_t>(stepRecordKey_)] &&
                        reader_->recordStart() == section_->headerPos + key.offset;
    seekKeyPending_ = seekPictureValid_;
    seekRun_ = stepRecordKey_;
    seekCursorLoaded_ = false;
}

void Playback::endStepRecord(std::int32_t frame) {
    if (!seekPictureValid_ || seekFrame_ != frame) {
        seekPictureValid_ = false;
        return;
    }
    // One state about every second, counted from the key frame.
    const std::int32_t keyFrame = keyFrames_[static_cast<std::size_t>(seekRun_)].frame;
    if ((frame - keyFrame) % rememberEvery_ == 0) rememberSeekPoint(frame, reader_->recordStart(), seekPicture_);
}

void Playback::onBlockDrawn(const DrawnBlock& block) {
    if (seeking_) {
        changes_.touch(block.left, block.top, block.picture->width, block.picture->height);
        return;
    }
    if (!seekPictureValid_) return;
    if (stepRecordKey_ >= 0 && block.frame == stepRecordFrame_) {
        if (!seekKeyPending_) {
            seekPictureValid_ = false;
            return;
        }
        seekPicture_ = *block.picture;  // the key frame's picture, at its own size
        changes_.start(-1, seekPicture_.width, seekPicture_.height);
        seekKeyPending_ = false;
        return;
    }
    if (block.frame != seekFrame_ + 1) {
        seekPictureValid_ = false;
        return;
    }
    seekPicture_.draw(*block.picture, block.left, block.top);
    changes_.touch(block.left, block.top, block.picture->width, block.picture->height);
}

void Playback::onRecordRead(const RecordRead& record) {
    if (seeking_) {
        runCursorLoaded_ = runCursorLoaded_ || record.cursorLoaded;
        return;
    }
    if (!seekPictureValid_) return;
    const bool key = stepRecordKey_ >= 0 && record.frame == stepRecordFrame_;
    // A seek's run checks every terminator; a record passed over by the catch-up is one of the run
    // too, but never a key frame's.
    const bool inRun = key || (record.frame == seekFrame_ + 1 && keyFrameAt(record.frame) < 0);
    if (record.terminator != -record.frame || !inRun) {
        seekPictureValid_ = false;
        return;
    }
    if (key) {
        // A key block that failed leaves the seek's working bitmap empty.
        if (seekKeyPending_) {
            seekPicture_ = Bitmap();
            changes_.start(-1, 0, 0);
        }
        seekKeyPending_ = false;
        seekCursorLoaded_ = record.cursorLoaded;
    } else {
        seekCursorLoaded_ = seekCursorLoaded_ || record.cursorLoaded;
    }
    seekFrame_ = record.frame;
}

}  // namespace sr::engine
