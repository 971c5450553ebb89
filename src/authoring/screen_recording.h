#pragma once
// A deterministic, screen-like recording for demos, tests and benchmarks: a desktop with icons and
// a taskbar clock, an editor window being typed into (small changes), a document window that
// scrolls (large shifted areas), a dialog dragged across the screen, and the mouse cursor moving
// along a path, changing between an arrow and a text cursor, with clicks. Phases of typing, idle
// (nothing changes but the cursor), scrolling, dragging and moving follow each other in a cycle.
//
// Frames are made one at a time, so that long full-HD recordings never hold more than one picture.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "authoring/frame_encoder.h"
#include "authoring/writer.h"
#include "container/bitmap.h"

namespace sr::authoring {

// Where a line of text goes, for a caller that draws real text instead of the made-up glyphs.
struct TextSpot {
    enum class Window { Document, Editor, Dialog };
    Window window = Window::Document;
    std::int32_t line = 0;     // the line's number in its window's text
    std::int32_t x = 0;        // the line's left end and the top of its 15-pixel row
    std::int32_t y = 0;
    std::int32_t shown = -1;   // the editor's lines: how many characters are typed yet; -1: all
    std::int32_t clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;  // the window's text area
};

struct ScreenRecordingParams {
    std::int32_t width = 800;
    std::int32_t height = 600;
    std::int32_t frameCount = 100;
    std::int32_t framePeriod = 100;       // milliseconds
    std::int32_t keyFrameInterval = 50;   // 0: frame 0 only
    BlockCodec codec = BlockCodec::Zlib;
    bool cursor = true;
    std::uint32_t seed = 1;               // varies the texts typed and shown
    // Protected recordings: blocks over 10240 bytes scrambled with this key text (the scramble
    // number's decimal text, or the play password's GBK bytes).
    AccessMode access = AccessMode::Open;
    std::string keyText;
    // Draws each line of the windows' text instead of the made-up glyphs (the demo's real English
    // and Chinese); empty: the glyphs.
    std::function<void(Bitmap&, const TextSpot&)> drawText;
};

struct ScreenFrame {
    std::int32_t index = 0;
    Bitmap picture;  // the screen without the cursor
    std::int32_t cursorX = 0;
    std::int32_t cursorY = 0;
    Bytes cursorIcon;  // the cursor's shape when it changes on this frame (always on frame 0), else empty
};

class ScreenRecording {
public:
    explicit ScreenRecording(const ScreenRecordingParams& params);

    const ScreenRecordingParams& params() const { return params_; }
    bool done() const { return next_ >= params_.frameCount; }
    // The next frame (0, 1, ...); the picture is redrawn in place, so the reference holds until the
    // following call. Throws std::out_of_range after the last frame.
    const ScreenFrame& next();
    // The clicks of the frames made so far.
    const std::vector<ClickSpec>& clicks() const { return clicks_; }

private:
    void advance(std::int32_t t);
    void render();

    ScreenRecordingParams params_;
    std::int32_t next_ = 0;
    ScreenFrame frame_;
    Bitmap desktop_;  // wallpaper and icons, drawn once
    std::vector<ClickSpec> clicks_;
    // Scene state.
    std::int32_t typed_ = 0;      // characters typed into the editor
    std::int32_t scrollY_ = 0;    // document scroll offset in pixels
    std::int32_t dialogX_ = 0, dialogY_ = 0;
    std::int32_t dragDX_ = 6, dragDY_ = 3;
    std::int32_t cursorX_ = 0, cursorY_ = 0;
    std::int32_t moveFromX_ = 0, moveFromY_ = 0;
    bool textShape_ = false;
};

// The recorded cursor shapes: 32 x 32 icon files, 32 bits with alpha and an AND mask.
Bytes arrowCursorIcon();
Bytes textCursorIcon();

// The encoder settings a recording of these parameters is written with.
FrameEncoderOptions screenEncoderOptions(const ScreenRecordingParams& params);

// The whole recording as a section ready for the writer: frames, key frame index and clicks.
SectionSpec screenRecordingSection(const ScreenRecordingParams& params);

}  // namespace sr::authoring
