#pragma once
// The fonts the windows' controls are designed with, as installed here.

#include <QFont>

namespace sr::ui {

// "宋体" at an em height of `pixels` (a Windows font height of -pixels), through the font mapping,
// so that the Chinese captions get a Song/Ming face.
QFont songFont(int pixels, bool bold = false);

}  // namespace sr::ui
