#pragma once
// The states a seek may go on from instead of its key frame, and the working bitmap that the frame
// step keeps beside the picture it shows so that states of ordinary playback can be kept too.
//
// A seek to frame n rebuilds the picture on a working bitmap from the key frame at or before n (its
// "run"). A frame step composes record f onto the FrameBitmap instead; the two differ where the
// caption was written, and when pictures of other sizes meet. So the step keeps the seek's working
// bitmap too, drawing each block onto it as the reader reports it, and starting it again at each
// key frame whose record a seek would read the same way. States of it go into the FrameCache. The
// playback object owns one of these per section and calls it from its seeks and its frame step.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/bitmap.h"
#include "container/frame_reader.h"
#include "container/section.h"
#include "container/key_frame_index.h"
#include "engine/frame_cache.h"

namespace sr::engine {

// The index of the key frame numbered `frame`, or -1. (The run a seek to a frame reads is
// keyFrameAtOrBefore's, beside KeyFrame.)
std::int32_t keyFrameNumbered(const std::vector<KeyFrame>& keyFrames, std::int32_t frame);

class KeptSeekStates {
public:
    // A section starts: every state is forgotten. `keyFrames` must outlive this object's use.
    // `pictureBytes` is the memory of one picture of the section, `framePeriod` its period.
    void reset(const KeyFrameIndex* keyFrames, std::int32_t frameCount, std::int32_t framePeriod, std::size_t pictureBytes);
    // The section is left: states and kept bitmap go.
    void forget();

    // The memory the states and the kept working bitmap may take together; 0 turns keeping off.
    void setBudget(std::size_t bytes);
    std::size_t budget() const { return budget_; }
    const FrameCache& cache() const { return cache_; }
    // Bytes of pixels held: the states and the kept working bitmap.
    std::size_t memory() const { return cache_.bytes() + picture_.pixels.capacity() * 4; }

    // --- a seek (decodetoframe) ---
    // While it lives, a seek reads: the reader's hooks only mark the tiles its blocks touch.
    class Seek {
    public:
        explicit Seek(KeptSeekStates& states);
        ~Seek();
        Seek(const Seek&) = delete;
        Seek& operator=(const Seek&) = delete;

    private:
        KeptSeekStates& states_;
        bool nested_;
    };
    // The kept working bitmap, to be the seek's working bitmap (its memory is reused).
    Bitmap takePicture();
    // The seek goes on from kept state `point`: its picture into `working`.
    void startFromState(const SeekPoint& point, Bitmap& working);
    // The seek goes on from its key frame's picture, just decoded into `working`.
    void startFromKeyFrame(const Bitmap& working);
    // Whether the seek's catch-up keeps a state after frame f of the run from `keyFrame`.
    bool keepDuringCatchUp(std::int32_t f, std::int32_t keyFrame) const;
    // The seek reached frame n of run `run` on `working`: kept beside the FrameBitmap for the steps
    // that follow (when keeping is on).
    void endSeek(std::int32_t n, std::int32_t run, Bitmap working);
    // The kept bitmap no longer matches the stream (the stream was placed elsewhere).
    void invalidate() { valid_ = false; }

    // Keeps `picture` as the state after `frame`, the stream at `nextRecord`, with the reader's
    // cursor.
    void remember(std::int32_t frame, std::int64_t nextRecord, const Bitmap& picture, const FrameReader& reader);
    const SeekPoint* find(std::int32_t run, std::int32_t frame) const { return cache_.find(run, frame); }

    // --- the frame step ---
    // Before the step reads frame `frame`'s record from the reader's position; `headerPos` is the
    // section's SectionHeader offset, from which the key frame index counts its record offsets.
    void beginStepRecord(std::int32_t frame, bool readBroken, const FrameReader& reader, std::int64_t headerPos);
    void endStepRecord(std::int32_t frame, const FrameReader& reader);
    // The reader's hooks.
    void onBlockDrawn(const DrawnBlock& block);
    void onRecordRead(const RecordRead& record);

private:
    const KeyFrameIndex* keyFrames_ = nullptr;
    std::size_t budget_ = kDefaultSeekMemory;
    std::size_t pictureBytes_ = 0;
    FrameCache cache_;
    std::int32_t rememberEvery_ = 1;  // frames between the states the frame step keeps
    bool seeking_ = false;            // a seek reads: the hooks leave the kept bitmap alone
    bool runCursorLoaded_ = false;    // a record of the seek's run loaded a cursor shape
    // The kept working bitmap: what a seek to frame_ would have built from key frame run_, while
    // valid_.
    Bitmap picture_;
    TileChanges changes_;  // of the picture being built (the seek's working bitmap, or the kept one)
    bool valid_ = false;
    bool keyPending_ = false;  // the key frame's picture is the next block drawn
    std::int32_t frame_ = -1;
    std::int32_t run_ = 0;
    bool cursorLoaded_ = false;
    std::int32_t stepRecordKey_ = -1;  // the record the frame step reads is key frame ... (or -1)
    std::int32_t stepRecordFrame_ = -1;
};

}  // namespace sr::engine
