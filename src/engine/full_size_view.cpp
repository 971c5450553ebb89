#include "engine/full_size_view.h"

#include <utility>

namespace sr::engine {

FrameOverlays frameOverlays(const FullSizeOverlays& overlays, const DisplaySettings& settings) {
    FrameOverlays o;
    o.cursor = overlays.cursor;
    // Clicks are looked up only where the section asks for it, as the frame step does.
    o.clickLookup = overlays.clicks && settings.clickLookup == 1;
    o.clickMarks = overlays.clicks;
    o.time = overlays.time;
    return o;
}

bool drawsText(const Caption& caption, const FullSizeOverlays& overlays) {
    return !caption.text.empty() || overlays.time;
}

std::string problemText(const std::string& where, const BlockFailure& failure) {
    return where + ", frame " + std::to_string(std::int64_t{failure.frame} + 1) + ": " + failure.message;
}

std::string problemText(const std::string& where, const CursorFailure& failure) {
    return where + ", frame " + std::to_string(std::int64_t{failure.frame} + 1) + ": cursor shape: " + failure.message;
}

FullSizePictures::FullSizePictures(const ByteSource& file, const SectionPayload& section, BlockAccess access,
                                   const FullSizeOverlays& overlays, OverlayPainter& painter, FrameReaderHooks hooks)
    : file_(file),
      section_(section),
      access_(std::move(access)),
      hooks_(std::move(hooks)),
      overlays_(frameOverlays(overlays, section.settings)),
      clicks_(overlays_.clickLookup ? section.clickEntries() : std::vector<ClickEntry>{}),
      presentation_(painter),
      reader_(std::make_unique<FrameReader>(file_, section_, access_, hooks_)) {
    presentation_.setCaption(section.header.caption);
}

Result<void> FullSizePictures::readNext() {
    const std::int32_t next = frame_ + 1;
    if (keyFrames_ && section_.header.hasCursor()) {
        // Reading on passes a key frame: the shape in effect before it is known for free.
        const auto& keys = keyFrames_->keyFrames;
        const std::int32_t k = keyFrameAtOrBefore(keys, next);
        if (k >= 0 && keys[static_cast<std::size_t>(k)].frame == next) shapeBefore_.try_emplace(k, reader_->cursorImage());
    }
    SR_TRY(next == 0 ? reader_->startAtFrame0() : reader_->readframe(next));
    frame_ = next;
    presentation_.drawCaption(reader_->frameBitmap());
    return {};
}

const KeyFrameIndex& FullSizePictures::keyFrames() {
    if (!keyFrames_) keyFrames_ = usableKeyFrames(file_, section_);
    return *keyFrames_;
}

void FullSizePictures::restart() {
    reader_ = std::make_unique<FrameReader>(file_, section_, access_, hooks_);
    frame_ = -1;
}

Result<std::optional<IconImage>> FullSizePictures::shapeBeforeKey(std::int32_t k) {
    if (k == 0) return std::optional<IconImage>{};
    if (auto known = shapeBefore_.find(k); known != shapeBefore_.end()) return known->second;
    // From the nearest earlier key frame whose shape is known, run by run.
    std::int32_t from = k - 1;
    while (from > 0 && !shapeBefore_.contains(from)) --from;
    const auto& keys = keyFrames().keyFrames;
    std::optional<IconImage> shape = from == 0 ? std::optional<IconImage>{} : shapeBefore_.at(from);
    FrameReader walker(file_, section_, access_);
    const KeyFrame& start = keys[static_cast<std::size_t>(from)];
    SR_TRY(walker.placeAtRecord(section_.headerPos + start.offset, start.frame));
    walker.setCursorImage(std::move(shape));
    for (std::int32_t run = from; run < k; ++run) {
        SR_TRY(walker.passRecords(keys[static_cast<std::size_t>(run) + 1].frame - 1));
        shapeBefore_.try_emplace(run + 1, walker.cursorImage());
    }
    return shapeBefore_.at(k);
}

Result<void> FullSizePictures::seekFromKeyFrame(std::int32_t k, std::int32_t n) {
    const KeyFrame& key = keyFrames().keyFrames[static_cast<std::size_t>(k)];
    FrameReader& reader = *reader_;
    reader.setCursorImage(std::nullopt);
    Bitmap working;
    SR_TRY(reader.decodeKeyRecord(section_.headerPos + key.offset, key.frame, working));
    // A key block that fails leaves nothing to start from.
    if (working.empty()) return makeError("the key frame's block could not be decoded");
    SR_TRY(reader.decodeRecords(n, working));
    // Key frames usually store the shape again; where neither it nor a frame after it did, the
    // shape is the one the earlier frames left.
    if (section_.header.hasCursor() && !reader.cursorImage()) reader.setCursorImage(SR_TRY(shapeBeforeKey(k)));
    // Reading on draws every frame's blocks over the picture that frame 0 sized, and the key
    // frame's block covers all of it.
    reader.frameBitmap().draw(working, 0, 0);
    frame_ = n;
    presentation_.drawCaption(reader.frameBitmap());
    return {};
}

Result<void> FullSizePictures::seek(std::int32_t n) {
    if (n < 0 || n >= section_.header.frameCount)
        return makeError("frame " + std::to_string(std::int64_t{n} + 1) + " lies outside the section's " +
                         std::to_string(section_.header.frameCount) + " frames");
    if (n == frame_) return {};
    if (n < frame_) restart();
    // Frame 0 sizes the picture every later frame is drawn on.
    if (frame_ < 0) SR_TRY(readNext());

    const KeyFrameIndex& index = keyFrames();
    std::int32_t k = keyFrameAtOrBefore(index.keyFrames, n);
    while (k > 0 && !index.frameSizedBlock[static_cast<std::size_t>(k)]) --k;
    if (k > 0 && index.keyFrames[static_cast<std::size_t>(k)].frame > frame_) {
        if (seekFromKeyFrame(k, n)) return {};
        // Whatever went wrong is met again on the way from frame 0, which reports it as reading on
        // reports it.
        restart();
        SR_TRY(readNext());
    }
    while (frame_ < n) SR_TRY(readNext());
    return {};
}

const Bitmap& FullSizePictures::picture() {
    const Bitmap& frame = reader_->frameBitmap();
    presentation_.layout(frame.width, frame.height, frame.width, frame.height, 0);
    presentation_.present(makeFrameView(*reader_, frame_, clicks_, overlays_));
    return presentation_.displayImage();
}

}  // namespace sr::engine
