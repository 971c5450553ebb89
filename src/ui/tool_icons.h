#pragma once
// The pictures of the control window's toolbar (16 x 16) and the program's icon, drawn here so that
// the program needs no image files at run time.

#include <QIcon>

namespace sr::ui {

enum class ToolPicture { Restart, Pause, Stop, FastPlay };

QIcon toolIcon(ToolPicture picture);

// The program's icon: a screen with a play sign and a recording dot, as screenreel.svg draws it.
QIcon applicationIcon();

}  // namespace sr::ui
