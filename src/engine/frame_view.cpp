/*
 * Gathers what is drawn with one frame: the reader's bitmap and cursor, the click entry and the
 * time text. The result holds pointers rather than copies, so it is meant to be drawn before the
 * reader moves on.
 */
#include "engine/frame_view.h"

namespace sr::engine {

std::string FormatPlayTime(std::int32_t n, std::int32_t period) {
    // The product is a 32-bit one and wraps as the player's does.
    const auto ms = static_cast<std::int32_t>(static_cast<std::uint32_t>(n) * static_cast<std::uint32_t>(period));
    const std::int32_t minutes = ms / 60000;
    // Part seconds are dropped: 59 frames of 100 ms are 5900 ms, giving 0:5.
    const std::int32_t seconds = (ms % 60000) / 1000;
    return std::to_string(minutes) + ":" + std::to_string(seconds);
}

std::string playTimeText(std::int32_t shownFrames, std::int32_t frameCount, std::int32_t period) {
    return FormatPlayTime(shownFrames, period) + "/" + FormatPlayTime(frameCount, period);
}

const ClickEntry* findClickEntry(const std::vector<ClickEntry>& entries, std::int32_t frame) {
    const std::string key = std::to_string(frame);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Compared as text, so a line "07" does not match frame 7. Of three matching entries in a
        // row the second is taken.
        if (entries[i].frameLine != key) continue;
        // Of two entries in a row for the same frame, the later one counts.
        if (i + 1 < entries.size() && entries[i + 1].frameLine == key) return &entries[i + 1];
        return &entries[i];
    }
    return nullptr;
}

FrameView makeFrameView(const FrameReader& reader, std::int32_t frame, const std::vector<ClickEntry>& clicks,
                        const FrameOverlays& overlays) {
    const SectionHeader& header = reader.section().header;
    FrameView view;
    view.frame = &reader.frameBitmap();
    view.hasCursor = overlays.cursor && header.hasCursor();
    view.cursor = reader.cursorImage() ? &*reader.cursorImage() : nullptr;
    view.cursorPos = reader.cursorPos();
    if (overlays.clickLookup) view.click = findClickEntry(clicks, frame);
    view.clickMarks = overlays.clickMarks;
    view.showTime = overlays.time;
    // Frame 49 of 2100 at 100 ms counts as 50 frames shown, giving 0:5/3:30.
    if (overlays.time) view.timeText = playTimeText(frame + 1, header.frameCount, header.framePeriod);
    return view;
}

}  // namespace sr::engine
