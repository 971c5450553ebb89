#pragma once
// A Qt key press named as a browser names it (KeyboardEvent.key), so that the desktop answers
// the keys of engine/player_keys.h's one table.

#include <QString>
#include <string>

class QKeyEvent;
class QWidget;

namespace sr::ui {

// " ", "ArrowLeft", "PageUp", "k", "<", "7", ...; empty for a key held with Ctrl, Alt or Meta
// (the window's and the desktop's) and for keys the table does not name.
std::string playerKeyName(const QKeyEvent& event);

// The list of keys, in the interface's language: one row per line, the keys and what they do.
QString keyListText();

// The window `?` opens: the list of keys, closed by any button or Escape. Not modal, so that the
// playback goes on behind it.
QWidget* makeKeyListWindow(QWidget* parent);

}  // namespace sr::ui
