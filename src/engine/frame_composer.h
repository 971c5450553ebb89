#pragma once
// The pictures of an export plan, one after another: each frame as the player shows it at full
// size (caption, cursor, and on request click marks and time display), centred on the plan's
// canvas, black around it. What an encoder takes, as 0xFFRRGGBB words (BGRA bytes on a
// little-endian machine; copyAsRgba gives RGBA).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "container/bitmap.h"
#include "container/block_codec.h"
#include "container/byte_source.h"
#include "engine/export_plan.h"
#include "engine/full_size_view.h"
#include "engine/overlay_painter.h"

namespace sr::engine {

// A canvas of a fixed size with a picture centred on it, which knows the rows each new picture
// changed: consecutive frames of a screen recording differ in a few rows at most, so what
// converts the canvas (to YUV, say) needs to look at those only.
class PictureCanvas {
public:
    explicit PictureCanvas(CanvasSize size);  // both sides positive

    // The next pictures have this size (which fits) and are centred: the canvas turns black, and
    // every row counts as changed.
    void beginPictures(std::int32_t pictureWidth, std::int32_t pictureHeight);
    // Puts the next picture (of the size given to beginPictures) on the canvas; answers whether
    // the canvas changed.
    bool put(const Bitmap& picture);

    const Bitmap& pixels() const { return pixels_; }
    std::int32_t pictureLeft() const { return left_; }
    std::int32_t pictureTop() const { return top_; }
    // Per canvas row, 1 where it changed since forgetChanges (or since the canvas was made).
    const std::vector<std::uint8_t>& changedRows() const { return changedRows_; }
    void forgetChanges();

private:
    Bitmap pixels_;
    std::int32_t left_ = 0;
    std::int32_t top_ = 0;
    std::int32_t pictureWidth_ = 0;
    std::int32_t pictureHeight_ = 0;
    std::vector<std::uint8_t> changedRows_;
};

// Where a composed picture belongs.
struct ComposedFrame {
    std::size_t section = 0;  // in ExportPlan::sections
    std::int32_t frame = 0;   // in the recording's section, from 0
    std::int64_t atMs = 0;    // when it is shown in the video
    std::int64_t durationMs = 0;
};

// Called with a problem that leaves something out of a picture (a block or a cursor shape that
// could not be decoded: "section 2, frame 7: ..."); the export goes on without it.
using CompositionProblem = std::function<void(const std::string&)>;

class FrameComposer {
public:
    // `file`, `plan` and `painter` outlive the composer. A painter that draws text has had its
    // prepareText (ExportPlan::drawsText says whether any picture needs it).
    FrameComposer(const ByteSource& file, const ExportPlan& plan, BlockAccess access, OverlayPainter& painter,
                  CompositionProblem problem = {});
    ~FrameComposer();
    FrameComposer(const FrameComposer&) = delete;
    FrameComposer& operator=(const FrameComposer&) = delete;

    // Composes the plan's next frame onto the canvas; false once every frame is done. The rows it
    // changed are the canvas's changes (those of the frame before are forgotten). A frame that
    // cannot be read is an error naming the section and the frame, and every later call answers
    // it again.
    Result<bool> next();
    const ComposedFrame& frame() const { return frame_; }
    const PictureCanvas& canvas() const { return canvas_; }

private:
    Result<bool> composeNext();
    Result<void> startSection(std::size_t section);

    const ByteSource& file_;
    const ExportPlan& plan_;
    BlockAccess access_;
    OverlayPainter& painter_;
    CompositionProblem problem_;
    PictureCanvas canvas_;
    std::unique_ptr<FullSizePictures> pictures_;  // of section_
    std::size_t section_ = 0;
    std::int32_t nextFrame_ = 0;  // in section_
    ComposedFrame frame_;
    std::optional<Error> failure_;
};

}  // namespace sr::engine
