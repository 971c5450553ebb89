#pragma once
// The key-frame bar on the control window's Image2: one tick per key frame of the section, a red
// mark at the key frame at or before the frame on screen, and a blue mark under the pointer while
// the user drags; releasing on another key frame restarts playback there.

#include <cstdint>

namespace sr::engine {
class PlaybackSession;
}

namespace sr::ui {

class CanvasImage;

class KeyFrameBar {
public:
    KeyFrameBar(CanvasImage& image, engine::PlaybackSession& playback);

    // The pixel span of the scale: the image's width less 2.
    std::int32_t span = 0;
    bool dragging = false;
    std::int32_t markCount = 1;
    std::int32_t current = 0;
    std::int32_t target = -1;  // the key frame under the pointer while dragging; -1 when none

    // Pixels between two ticks (single precision, as the scale has always been computed).
    float step() const;
    // Where key frame i's tick stands.
    std::int32_t tickX(std::int32_t i) const;

    void press(std::int32_t x);
    void move(std::int32_t x);
    void release();
    void draw();

private:
    std::int32_t keyFrameAt(std::int32_t x) const;

    CanvasImage& image_;
    engine::PlaybackSession& playback_;
};

}  // namespace sr::ui
