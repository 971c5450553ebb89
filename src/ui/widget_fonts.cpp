/*
 * Picks the control font from the families the font mapping finds, keeping Qt's default when it
 * finds none.
 */
#include "ui/widget_fonts.h"

#include "qt/font_mapping.h"

namespace sr::ui {

QFont songFont(int pixels, bool bold) {
    QFont font;
    const QStringList families = qt::fontFamiliesFor(QStringLiteral("宋体"));
    if (!families.isEmpty()) font.setFamilies(families);
    font.setPixelSize(pixels);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

}  // namespace sr::ui
