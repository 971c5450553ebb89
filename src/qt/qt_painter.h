#pragma once
// The overlay painter of the player and the command-line tool: Qt's QPainter on a QImage that wraps
// the Bitmap's memory, with the recording's Windows font names mapped to installed fonts
// (font_mapping.h). Text needs a QGuiApplication; without one, drawText draws nothing.
// prepareText makes one for the command-line tool: an offscreen QGuiApplication when the process
// has no application object yet; it fails when a non-graphical one is already there.

#include <memory>

#include "engine/overlay_painter.h"

namespace sr::qt {

// The painter keeps the fonts it has made: one painter serves one thread at a time (the player's
// UI thread, or the thread the video export composes on).
std::unique_ptr<engine::OverlayPainter> makeQtPainter();

}  // namespace sr::qt
