/*
 * Doubles each "[*]" in a title so that Qt displays it literally.
 */
#include "ui/plain_text.h"

namespace sr::ui {

QString literalWindowTitle(const std::string& text) {
    QString title = QString::fromStdString(text);
    title.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
    return title;
}

}  // namespace sr::ui
