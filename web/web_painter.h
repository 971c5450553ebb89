#pragma once
// The browser's overlay painter (web_painter.cpp): text drawn by the page's font engine, the click
// marks' circles with the pixels the player's painter draws. The core passes it to whatever
// presents frames (the playback object, the full-size pictures).

#include "engine/overlay_painter.h"

namespace sr::web {

// One for the whole core: it keeps nothing between calls, and the worker runs one thread.
engine::OverlayPainter& pagePainter();

}  // namespace sr::web
