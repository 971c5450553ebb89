#pragma once
// Texts from the file, file names and error messages reach the windows as they are. Message boxes
// and labels that may show them are set to Qt::PlainText (left to guess, Qt takes text that looks
// like HTML for rich text: it would load "<img src=...>" and show headings and links); window
// titles need the helper below.

#include <QString>
#include <string>

namespace sr::ui {

// A window title showing `text` literally: Qt reads "[*]" in a title as the place of the modified
// mark and drops it, and shows "[*][*]" as "[*]".
QString literalWindowTitle(const std::string& text);

}  // namespace sr::ui
