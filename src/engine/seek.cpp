// Placing the frame stream at another frame: at a key frame's record, or behind a frame rebuilt
// from the key frame at or before it (from a kept state of that run where there is one); and the
// jumps of the windows built on them.

#include <algorithm>

#include "engine/playback.h"

namespace sr::engine {

namespace {

// The positioning bar's catch-up progress runs from x = 2 to x = 272.
constexpr std::int64_t kProgressWidth = 272;

}  // namespace

std::int64_t Playback::keyRecordPos(std::int32_t k) const {
    return sec_.payload->headerPos + keyFrame(k).offset;
}

Result<void> Playback::seekkeyframe(std::int32_t k) {
    if (!sec_.reader || k < 0 || k >= keyFrameCount())
        return makeError("seekkeyframe: no key frame " + std::to_string(k));
    // The next frame step reads the key frame's record and takes the kept bitmap up from there.
    seeks_.invalidate();
    SR_TRY(sec_.reader->positionAtRecord(keyRecordPos(k), keyFrame(k).frame));
    // The stream is in step with the records again.
    faults_.broken = false;
    return {};
}

bool Playback::decodekeyframe(std::int32_t k, Bitmap& target) {
    if (!sec_.reader || k < 0 || k >= keyFrameCount()) return false;
    KeptSeekStates::Seek seek(seeks_);
    if (auto decoded = sec_.reader->decodeKeyRecord(keyRecordPos(k), keyFrame(k).frame, target); !decoded) {
        reportReadError(decoded.error());
        return false;
    }
    return true;
}

bool Playback::placeBeforeFrame0() {
    seeks_.invalidate();
    if (auto placed = sec_.reader->placeAtRecord(sec_.payload->framesPos(), 0); !placed) {
        reportReadError(placed.error());
        return false;
    }
    faults_.broken = false;
    setKeyFrameBar(0);
    return true;
}

bool Playback::decodetoframe(std::int32_t n, bool progress) {
    if (!sec_.reader || n >= state_.frameCount || n < -1) return false;
    if (n == -1) return placeBeforeFrame0();

    FrameReader& reader = *sec_.reader;
    const std::int32_t run = keyFrameAtOrBefore(sec_.keyFrames.keyFrames, n);
    const std::int32_t first = keyFrame(run).frame;
    KeptSeekStates::Seek seek(seeks_);

    // The working bitmap (in the kept one's memory, which the seek replaces): the key frame's
    // picture, or a kept state of the same run nearer to n.
    Bitmap working = seeks_.takePicture();
    std::int32_t from = first;
    if (const SeekPoint* kept = seeks_.find(run, n)) {
        const SeekPoint point = *kept;
        seeks_.startFromState(point, working);
        if (point.cursorLoaded) reader.setCursorImage(point.cursor);
        if (sec_.payload->header.hasCursor()) reader.setCursorPos(point.cursorPos);
        if (auto placed = reader.placeAtRecord(point.nextRecord, point.frame + 1); !placed) {
            reportReadError(placed.error());
            return false;
        }
        from = point.frame;
    } else {
        if (!decodekeyframe(run, working)) return false;
        seeks_.startFromKeyFrame(working);
        seeks_.remember(first, reader.recordStart(), working, reader);
    }
    // The segment of the frame the next step shows.
    setKeyFrameBar(keyFrameAtOrBefore(sec_.keyFrames.keyFrames, n + 1));

    if (n > from) {
        // The progress counts from the key frame, also when a kept state spares the frames before
        // `from`: the bar stands where those frames would have brought it.
        auto afterRecord = [&](std::int32_t f) {
            if (progress) {
                state_.catchUp = static_cast<std::int32_t>((f - first) * kProgressWidth / (n - first));
                publish(StateChange::CatchUp);
            }
            if (f < n && seeks_.keepDuringCatchUp(f, first)) seeks_.remember(f, reader.streamPosition(), working, reader);
        };
        if (auto decoded = reader.decodeRecords(n, working, afterRecord); !decoded) {
            reportReadError(decoded.error());
            return false;
        }
    }
    seeks_.remember(n, reader.recordStart(), working, reader);

    reader.frameBitmap().draw(working, 0, 0);
    faults_.broken = false;
    // The working bitmap stays beside the FrameBitmap for the steps that follow.
    seeks_.endSeek(n, run, std::move(working));
    return true;
}

void Playback::showFrame(std::int32_t t) {
    if (!sec_.reader || closing() || stepRunning_ || t < 0 || t >= state_.frameCount) return;
    whileBusy([&] {
        if (!decodetoframe(t - 1, true)) return;
        // The stream stands at frame t's first byte; its coordinates complete the position the
        // step reads from.
        FrameReader& reader = *sec_.reader;
        if (auto placed = reader.positionAtRecord(reader.recordStart(), t); !placed) {
            reportReadError(placed.error());
            return;
        }
        state_.nextFrame = t;
        FrameStep();
    });
}

void Playback::restartAtKeyFrame(std::int32_t k) {
    if (!sec_.reader || closing() || stepRunning_ || k < 0 || k >= keyFrameCount()) return;
    whileBusy([&] {
        state_.keyFrameBar.current = k;
        drawKeyFrameBar();
        if (auto placed = seekkeyframe(k); !placed) {
            reportReadError(placed.error());
            return;
        }
        state_.nextFrame = keyFrame(k).frame;
        if (state_.soundOpen && !state_.marks.checked(MenuItem::N6) && !state_.marks.checked(MenuItem::N12)) {
            (void)s_.sound.stop();
            (void)s_.sound.playFrom(static_cast<std::int64_t>(framePeriod()) * state_.nextFrame);
        }
        FrameStep();
    });
}

void Playback::setSeekMemoryBudget(std::size_t bytes) { seeks_.setBudget(bytes); }

}  // namespace sr::engine
