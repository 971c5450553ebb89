#pragma once
// The pictures of a section's frames as the player presents them at full size, in a display area of
// the frame's own size (so the view never scrolls): the composed frame with the caption written
// into it, the cursor at its recorded position and, on request, the click marks and the time
// display. What `screenreel frames`, `export`, `thumbnail` and `sheet` show.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "container/bitmap.h"
#include "container/block_codec.h"
#include "container/byte_source.h"
#include "container/frame_reader.h"
#include "container/key_frame_index.h"
#include "container/section.h"
#include "engine/frame_view.h"
#include "engine/presentation.h"

namespace sr::engine {

// What the pictures show besides the frame and its caption.
struct FullSizeOverlays {
    bool cursor = true;  // the recorded cursor (when the section records it)
    bool clicks = false; // click marks of the frames the section looks up
    bool time = false;   // the play time at the top right
};

// The presentation's overlays for these options in a section with these settings: click marks
// only of the frames the section looks clicks up for, whatever its own click-marks setting says.
FrameOverlays frameOverlays(const FullSizeOverlays& overlays, const DisplaySettings& settings);

// Whether the pictures of a section with this caption draw any text (which needs the painter's
// fonts).
bool drawsText(const Caption& caption, const FullSizeOverlays& overlays);

// A problem met while reading a frame, as the outputs report it: "section 2, frame 7: <message>"
// (frames counted from 1), for a cursor shape "section 2, frame 7: cursor shape: <message>".
std::string problemText(const std::string& where, const BlockFailure& failure);
std::string problemText(const std::string& where, const CursorFailure& failure);

// One section's frames in order, from frame 0: each is read, gets the caption written into it (every
// frame, as the frame step writes it: blocks of later frames draw over it and it is written again
// on top) and is presented on request.
class FullSizePictures {
public:
    // `file`, `section` and `painter` outlive the object.
    FullSizePictures(const ByteSource& file, const SectionPayload& section, BlockAccess access,
                     const FullSizeOverlays& overlays, OverlayPainter& painter, FrameReaderHooks hooks = {});

    // Reads the next frame (frame 0 first) and writes the caption into it.
    Result<void> readNext();
    // Makes frame `n` (from 0) the frame read last, with the picture reading on from frame 0 would
    // give: from the nearest key frame before it whose block covers the whole frame when that is
    // nearer than the frame read last, else by reading on (or from frame 0). The cursor shape in
    // effect, where neither the key frame nor a frame after it stores one, is found by passing over
    // the records before the key frame without decoding them (once per key frame). A seek that meets a problem in the records starts again from frame 0.
    Result<void> seek(std::int32_t n);
    // The frame read last, from 0; -1 before the first.
    std::int32_t frame() const { return frame_; }
    // The picture of the frame read last. It lives until the next call.
    const Bitmap& picture();

private:
    // The key frames a seek may start from; read on the first seek.
    const KeyFrameIndex& keyFrames();
    // Starts again before frame 0 with a new reader.
    void restart();
    // The cursor shape in effect after the frames before key frame k.
    Result<std::optional<IconImage>> shapeBeforeKey(std::int32_t k);
    Result<void> seekFromKeyFrame(std::int32_t k, std::int32_t n);

    const ByteSource& file_;
    const SectionPayload& section_;
    BlockAccess access_;
    FrameReaderHooks hooks_;
    FrameOverlays overlays_;
    std::vector<ClickEntry> clicks_;  // empty without click marks
    Presentation presentation_;
    std::unique_ptr<FrameReader> reader_;
    std::int32_t frame_ = -1;
    std::optional<KeyFrameIndex> keyFrames_;
    // Per key frame, once known: the cursor shape the frames before it leave in effect.
    std::map<std::int32_t, std::optional<IconImage>> shapeBefore_;
};

}  // namespace sr::engine
