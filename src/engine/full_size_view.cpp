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
                                   const FullSizeOverlays& overlays, FrameReaderHooks hooks)
    : section_(section),
      overlays_(frameOverlays(overlays, section.settings)),
      clicks_(overlays_.clickLookup ? section.clickEntries() : std::vector<ClickEntry>{}),
      reader_(file, section, access, std::move(hooks)) {
    presentation_.setCaption(section.header.caption);
}

Result<void> FullSizePictures::readNext() {
    const std::int32_t next = frame_ + 1;
    SR_TRY(next == 0 ? reader_.startAtFrame0() : reader_.readframe(next));
    frame_ = next;
    presentation_.drawCaption(reader_.frameBitmap());
    return {};
}

const Bitmap& FullSizePictures::picture() {
    const Bitmap& frame = reader_.frameBitmap();
    presentation_.layout(frame.width, frame.height, frame.width, frame.height, 0);
    presentation_.present(makeFrameView(reader_, frame_, clicks_, overlays_));
    return presentation_.displayImage();
}

}  // namespace sr::engine
