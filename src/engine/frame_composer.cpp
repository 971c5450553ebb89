/*
 * Turns an export plan into a sequence of canvas pictures. Each call of next() drops the old row
 * marks, opens a section if none is open or the current one is used up, reads one record and
 * copies the resulting picture row by row onto the canvas. The canvas and its row marks live on
 * across frames and sections, so a caller can convert only what changed, provided it looks at them
 * before the next call. A read error ends the sequence for good.
 */
#include "engine/frame_composer.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace sr::engine {

// The initializers run before the asserts below, so the height is clamped here: a negative one
// cast to size_t would ask for a huge vector.
PictureCanvas::PictureCanvas(CanvasSize size)
    : pixels_(size.width, size.height), changedRows_(static_cast<std::size_t>(std::max(size.height, 0)), 1) {
    assert(size.width > 0 && size.height > 0);
}

void PictureCanvas::beginPictures(std::int32_t pictureWidth, std::int32_t pictureHeight) {
    assert(pictureWidth <= pixels_.width && pictureHeight <= pixels_.height);
    pictureWidth_ = pictureWidth;
    pictureHeight_ = pictureHeight;
    // Halves round down, so an odd spare pixel goes right or below: a picture 4 wide on a canvas
    // of 7 has 1 black column at the left and 2 at the right.
    left_ = (pixels_.width - pictureWidth) / 2;
    top_ = (pixels_.height - pictureHeight) / 2;
    std::fill(pixels_.pixels.begin(), pixels_.pixels.end(), 0xFF000000u);
    std::fill(changedRows_.begin(), changedRows_.end(), 1);
}

bool PictureCanvas::put(const Bitmap& picture) {
    assert(picture.width == pictureWidth_ && picture.height == pictureHeight_);
    const std::size_t rowBytes = static_cast<std::size_t>(pictureWidth_) * sizeof(std::uint32_t);
    bool changed = false;
    for (std::int32_t y = 0; y < pictureHeight_; ++y) {
        std::uint32_t* dest = pixels_.row(top_ + y) + left_;
        const std::uint32_t* src = picture.row(y);
        if (std::memcmp(dest, src, rowBytes) == 0) continue;
        std::memcpy(dest, src, rowBytes);
        changedRows_[static_cast<std::size_t>(top_ + y)] = 1;
        changed = true;
    }
    return changed;
}

void PictureCanvas::forgetChanges() { std::fill(changedRows_.begin(), changedRows_.end(), 0); }

FrameComposer::FrameComposer(const ByteSource& file, const ExportPlan& plan, BlockAccess access,
                             OverlayPainter& painter, CompositionProblem problem)
    : file_(file),
      plan_(plan),
      access_(std::move(access)),
      painter_(painter),
      problem_(std::move(problem)),
      canvas_(plan.canvas) {}

FrameComposer::~FrameComposer() = default;

Result<void> FrameComposer::startSection(std::size_t section) {
    const ExportSection& s = plan_.sections[section];
    FrameReaderHooks hooks;
    const std::string where = sectionName(s.index);
    // The hooks are kept by the reader after this function returns, so the section name is
    // captured by copy.
    hooks.blockFailed = [this, where](const BlockFailure& f) {
        if (problem_) problem_(problemText(where, f));
    };
    hooks.cursorFailed = [this, where](const CursorFailure& f) {
        if (problem_) problem_(problemText(where, f));
    };
    section_ = section;
    nextFrame_ = 0;
    canvas_.beginPictures(s.width, s.height);
    pictures_ = std::make_unique<FullSizePictures>(file_, s.payload, access_, plan_.overlays, painter_, std::move(hooks));
    // Reading on from frame 0 gives each frame the picture the player shows; the frames before
    // the first exported one are read, not composed.
    while (nextFrame_ < s.first) {
        // With first = 3 this reads frames 0, 1 and 2 and leaves nextFrame_ at 3, the frame
        // composeNext reads.
        if (auto step = pictures_->readNext(); !step) return makeError(where + ": " + step.error().message);
        ++nextFrame_;
    }
    return {};
}

Result<bool> FrameComposer::next() {
    if (failure_) return *failure_;
    auto composed = composeNext();
    if (!composed) failure_ = composed.error();
    return composed;
}

Result<bool> FrameComposer::composeNext() {
    // Must come before startSection: beginPictures marks every row, and those marks belong to the
    // frame composed now.
    canvas_.forgetChanges();
    if (!pictures_) {
        if (plan_.sections.empty()) return false;
        SR_TRY(startSection(0));
    } else if (nextFrame_ > plan_.sections[section_].last) {
        // The last frame is inclusive. Nothing advances here, so further calls answer false again.
        if (section_ + 1 >= plan_.sections.size()) return false;
        SR_TRY(startSection(section_ + 1));
    }
    const ExportSection& s = plan_.sections[section_];
    if (auto step = pictures_->readNext(); !step) return makeError(sectionName(s.index) + ": " + step.error().message);
    canvas_.put(pictures_->picture());
    frame_ = {section_, nextFrame_, s.frameTimeMs(nextFrame_), s.period};
    ++nextFrame_;
    return true;
}

}  // namespace sr::engine
