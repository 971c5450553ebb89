#pragma once
// The overlay painter of the player and the command-line tool: Qt's QPainter on a QImage that wraps
// the Bitmap's memory, with the recording's Windows font names mapped to installed fonts
// (font_mapping.h). Text needs a QGuiApplication; without one, drawText draws nothing.

#include <memory>

#include "container/result.h"
#include "engine/overlay_painter.h"

namespace sr::engine {

// A painter of its own for each presentation: it keeps the fonts it has made, and a presentation
// may run on a thread of its own (the video export composes on one).
std::unique_ptr<OverlayPainter> makeQtPainter();

// Makes text drawable for the command-line tool: an offscreen QGuiApplication when the process has
// no application object yet. Fails when a non-graphical one is already there. Call it on the thread
// that is to own the application, before any text is drawn.
Result<void> prepareTextDrawing();

}  // namespace sr::engine
