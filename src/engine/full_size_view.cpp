#include "engine/full_size_view.h"

namespace sr::engine {

const Bitmap& presentFullSize(Presentation& presentation, const FrameReader& reader, std::int32_t frame,
                              const std::vector<ClickEntry>& clicks, const FullSizeOverlays& overlays) {
    const SectionPayload& section = reader.section();
    const Bitmap& picture = reader.frameBitmap();
    presentation.layout(picture.width, picture.height, picture.width, picture.height, 0);
    FrameView view;
    view.frame = &picture;
    view.hasCursor = overlays.cursor && section.header.hasCursor();
    view.cursor = reader.cursorImage() ? &*reader.cursorImage() : nullptr;
    view.cursorPos = reader.cursorPos();
    // The frame step looks clicks up only when the section asks for it.
    if (overlays.clicks && section.settings.clickLookup == 1) view.click = findClickEntry(clicks, frame);
    view.clickMarks = overlays.clicks;
    view.showTime = overlays.time;
    if (overlays.time) {
        const std::int32_t period = section.header.framePeriod;
        view.timeText = FormatPlayTime(frame + 1, period) + "/" + FormatPlayTime(section.header.frameCount, period);
    }
    presentation.present(view);
    return presentation.displayImage();
}

}  // namespace sr::engine
