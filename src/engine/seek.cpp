// Placing the frame stream at another frame: at a key frame's record, or behind a frame rebuilt
// from the key frame at or before it.

#include "engine/playback.h"

namespace sr::engine {

Result<void> Playback::seekkeyframe(std::int32_t k) {
    if (!reader_ || k < 0 || k >= static_cast<std::int32_t>(keyFrames_.size()))
        return makeError("seekkeyframe: no key frame " + std::to_string(k));
    const KeyFrame& key = keyFrames_[static_cast<std::size_t>(k)];
    SR_TRY(reader_->positionAtRecord(section_->headerPos + key.offset, key.frame));
    // The stream is in step with the records again.
    readBroken_ = false;
    return {};
}

bool Playback::decodetoframe(std::int32_t n) {
    if (!reader_ || n >= frameCount_ || n < -1) return false;
    auto setBar = [this](std::int32_t current) {
        if (current == barCurrent_) return;
        barCurrent_ = current;
        drawKeyFrameBar();
    };
    if (n == -1) {
        if (auto placed = seekkeyframe(0); !placed) {
            reportReadError(placed.error());
            return false;
        }
        setBar(0);
        return true;
    }

    // The last key frame not after n, and the segment of the frame the next step shows.
    const auto count = static_cast<std::int32_t>(keyFrames_.size());
    std::int32_t i = count - 1;
    for (std::int32_t j = 0; j + 1 < count; ++j) {
        if (keyFrames_[j].frame == n || (keyFrames_[j].frame < n && n < keyFrames_[j + 1].frame)) {
            i = j;
            break;
        }
    }
    if (auto placed = seekkeyframe(i); !placed) {
        reportReadError(placed.error());
        return false;
    }
    Bitmap working;
    if (auto run = reader_->decodeRun(keyFrames_[i].frame, n, working); !run) {
        reportReadError(run.error());
        return false;
    }
    std::int32_t segment = 0;
    for (std::int32_t j = 0; j < count; ++j) {
        if (keyFrames_[j].frame <= n + 1) segment = j;
    }
    setBar(segment);
    reader_->frameBitmap().draw(working, 0, 0);
    return true;
}

}  // namespace sr::engine
