#include "engine/full_size_view.h"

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

const Bitmap& presentFullSize(Presentation& presentation, const FrameReader& reader, std::int32_t frame,
                              const std::vector<ClickEntry>& clicks, const FullSizeOverlays& overlays) {
    const Bitmap& picture = reader.frameBitmap();
    presentation.layout(picture.width, picture.height, picture.width, picture.height, 0);
    presentation.present(makeFrameView(reader, frame, clicks, frameOverlays(overlays, reader.section().settings)));
    return presentation.displayImage();
}

}  // namespace sr::engine
