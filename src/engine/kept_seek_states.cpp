#include "engine/kept_seek_states.h"

#include <algorithm>

namespace sr::engine {

namespace {

// A seek's catch-up keeps a state every this many of the frame step's spacing: keeping one costs
// about as much as decoding a few frames, and the seek is waited for.
constexpr std::int32_t kCatchUpSpacing = 3;

}  // namespace

std::int32_t keyFrameNumbered(const std::vector<KeyFrame>& keyFrames, std::int32_t frame) {
    auto it = std::lower_bound(keyFrames.begin(), keyFrames.end(), frame,
                               [](const KeyFrame& k, std::int32_t f) { return k.frame < f; });
    if (it == keyFrames.end() || it->frame != frame) return -1;
    return static_cast<std::int32_t>(it - keyFrames.begin());
}

void KeptSeekStates::reset(const KeyFrameIndex* keyFrames, std::int32_t frameCount, std::int32_t framePeriod,
                           std::size_t pictureBytes) {
    keyFrames_ = keyFrames;
    pictureBytes_ = pictureBytes;
    cache_.reset(keyFrames->keyFrames, frameCount);
    setBudget(budget_);
    valid_ = false;
    keyPending_ = false;
    frame_ = -1;
    run_ = 0;
    stepRecordKey_ = -1;
    stepRecordFrame_ = -1;
    // About one state a second of playback.
    rememberEvery_ = std::max(1000 / std::max(framePeriod, 1), 1);
}

void KeptSeekStates::forget() {
    cache_.reset({}, 0);
    valid_ = false;
    picture_ = Bitmap();
}

void KeptSeekStates::setBudget(std::size_t bytes) {
    budget_ = bytes;
    // The working bitmap kept beside the FrameBitmap counts against the budget too.
    cache_.setBudget(bytes > pictureBytes_ ? bytes - pictureBytes_ : 0);
    if (cache_.budget() == 0) {
        valid_ = false;
        picture_ = Bitmap();
    }
}

// --- seeks ---

KeptSeekStates::Seek::Seek(KeptSeekStates& states) : states_(states), nested_(states.seeking_) {
    states_.seeking_ = true;
    states_.valid_ = false;
}

KeptSeekStates::Seek::~Seek() {
    if (!nested_) states_.seeking_ = false;
}

Bitmap KeptSeekStates::takePicture() {
    runCursorLoaded_ = false;
    return std::move(picture_);
}

void KeptSeekStates::startFromState(const SeekPoint& point, Bitmap& working) {
    cache_.picture(point, working);
    changes_.start(point.frame, working.width, working.height);
    runCursorLoaded_ = point.cursorLoaded;
}

void KeptSeekStates::startFromKeyFrame(const Bitmap& working) { changes_.start(-1, working.width, working.height); }

bool KeptSeekStates::keepDuringCatchUp(std::int32_t f, std::int32_t keyFrame) const {
    return (f - keyFrame) % (kCatchUpSpacing * rememberEvery_) == 0;
}

void KeptSeekStates::endSeek(std::int32_t n, std::int32_t run, Bitmap working) {
    if (cache_.budget() == 0) return;
    picture_ = std::move(working);
    valid_ = true;
    frame_ = n;
    run_ = run;
    cursorLoaded_ = runCursorLoaded_;
}

void KeptSeekStates::remember(std::int32_t frame, std::int64_t nextRecord, const Bitmap& picture,
                              const FrameReader& reader) {
    if (cache_.budget() == 0 || cache_.contains(frame)) return;
    SeekPoint point;
    point.frame = frame;
    point.keyIndex = keyFrameAtOrBefore(keyFrames_->keyFrames, frame);
    point.cursorLoaded = seeking_ ? runCursorLoaded_ : cursorLoaded_;
    if (point.cursorLoaded) point.cursor = reader.cursorImage();
    point.cursorPos = reader.cursorPos();
    point.nextRecord = nextRecord;
    cache_.remember(point, picture, &changes_);
    // The picture goes on from this state.
    changes_.start(frame, picture.width, picture.height);
}

// --- the working bitmap kept during playback ---

void KeptSeekStates::beginStepRecord(std::int32_t frame, bool readBroken, const FrameReader& reader,
                                     std::int64_t headerPos) {
    stepRecordFrame_ = frame;
    stepRecordKey_ = keyFrameNumbered(keyFrames_->keyFrames, frame);
    if (cache_.budget() == 0) {
        valid_ = false;
        return;
    }
    if (stepRecordKey_ < 0) return;
    const auto key = static_cast<std::size_t>(stepRecordKey_);
    // The seek decodes the key frame's block at the frame's size from the index's offset; the step
    // decodes it at its rectangle's size from wherever the stream stands.
    valid_ = !readBroken && keyFrames_->frameSizedBlock[key] &&
             reader.recordStart() == headerPos + keyFrames_->keyFrames[key].offset;
    keyPending_ = valid_;
    run_ = stepRecordKey_;
    cursorLoaded_ = false;
}

void KeptSeekStates::endStepRecord(std::int32_t frame, const FrameReader& reader) {
    if (!valid_ || frame_ != frame) {
        valid_ = false;
        return;
    }
    // One state about every second, counted from the key frame.
    const std::int32_t keyFrame = keyFrames_->keyFrames[static_cast<std::size_t>(run_)].frame;
    if ((frame - keyFrame) % rememberEvery_ == 0) remember(frame, reader.recordStart(), picture_, reader);
}

void KeptSeekStates::onBlockDrawn(const DrawnBlock& block) {
    if (seeking_) {
        changes_.touch(block.left, block.top, block.picture->width, block.picture->height);
        return;
    }
    if (!valid_) return;
    if (stepRecordKey_ >= 0 && block.frame == stepRecordFrame_) {
        if (!keyPending_) {
            valid_ = false;
            return;
        }
        picture_ = *block.picture;  // the key frame's picture, at its own size
        changes_.start(-1, picture_.width, picture_.height);
        keyPending_ = false;
        return;
    }
    if (block.frame != frame_ + 1) {
        valid_ = false;
        return;
    }
    picture_.draw(*block.picture, block.left, block.top);
    changes_.touch(block.left, block.top, block.picture->width, block.picture->height);
}

void KeptSeekStates::onRecordRead(const RecordRead& record) {
    if (seeking_) {
        runCursorLoaded_ = runCursorLoaded_ || record.cursorLoaded;
        return;
    }
    if (!valid_) return;
    const bool key = stepRecordKey_ >= 0 && record.frame == stepRecordFrame_;
    // A seek's run checks every terminator; a record passed over by the catch-up is one of the run
    // too, but never a key frame's.
    const bool inRun = key || (record.frame == frame_ + 1 && keyFrameNumbered(keyFrames_->keyFrames, record.frame) < 0);
    if (record.terminator != -record.frame || !inRun) {
        valid_ = false;
        return;
    }
    if (key) {
        // A key block that failed leaves the seek's working bitmap empty.
        if (keyPending_) {
            picture_ = Bitmap();
            changes_.start(-1, 0, 0);
        }
        keyPending_ = false;
        cursorLoaded_ = record.cursorLoaded;
    } else {
        cursorLoaded_ = cursorLoaded_ || record.cursorLoaded;
    }
    frame_ = record.frame;
}

}  // namespace sr::engine
