// Windows font names turned into installed fonts, and sizes in points into pixels at 96 dpi.

#include "qt/font_mapping.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <algorithm>
#include <climits>
#include <utility>

namespace sr::qt {
namespace {

TEST(FontMappingTest, PointsToPixelsAt96Dpi) {
    struct Case {
        std::int32_t points, pixels;
    } const cases[] = {{10, 13}, {12, 16}, {9, 12}, {11, 15}, {72, 96}, {0, 0}, {-12, -16}, {-11, -15},
                       {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}};
    for (const auto& c : cases) EXPECT_EQ(pointsToPixels(c.points), c.pixels) << c.points;
}

TEST(FontMappingTest, WindowsFaceNamesResolveToInstalledFonts) {
    ASSERT_TRUE(ensureGuiApplication());
    const QStringList installed = QFontDatabase::families();
    ASSERT_FALSE(installed.isEmpty());
    // The Chinese faces need a face with Chinese glyphs (the install script brings them).
    for (const char* name : {"宋体", "新宋体", "SimSun", "黑体", "楷体", "仿宋", "微软雅黑", "@宋体", "华文彩云"}) {
        const QString family = resolveFontFamily(QString::fromUtf8(name));
        EXPECT_TRUE(installed.contains(family)) << name << " -> " << family.toStdString();
        EXPECT_TRUE(familySupportsChinese(family)) << name << " -> " << family.toStdString();
    }
    EXPECT_EQ(resolveFontFamily(QStringLiteral("宋体")), resolveFontFamily(QStringLiteral("simsun")));
    for (const char* name : {"Arial", "Times New Roman", "Courier New", "No Such Face 123", ""}) {
        const QString family = resolveFontFamily(QString::fromUtf8(name));
        EXPECT_TRUE(installed.contains(family)) << name << " -> " << family.toStdString();
    }
    // An installed family is taken as it is named.
    EXPECT_EQ(resolveFontFamily(installed.front().toUpper()), installed.front());
    // Chinese text in a Latin face falls back to a Chinese face.
    const QStringList arial = fontFamiliesFor(QStringLiteral("Arial"));
    EXPECT_TRUE(std::any_of(arial.begin(), arial.end(), familySupportsChinese));
}

TEST(FontMappingTest, StylesComeExactlyFromTheFlags) {
    ASSERT_TRUE(ensureGuiApplication());
    for (int bits = 0; bits < 16; ++bits) {
        const QFont f = windowsFont(QStringLiteral("宋体"), 12, bits & 1, bits & 2, bits & 4, bits & 8);
        EXPECT_EQ(f.weight(), bits & 1 ? QFont::Bold : QFont::Normal) << bits;
        EXPECT_EQ(f.italic(), (bits & 2) != 0) << bits;
        EXPECT_EQ(f.underline(), (bits & 4) != 0) << bits;
        EXPECT_EQ(f.strikeOut(), (bits & 8) != 0) << bits;
        EXPECT_EQ(f.pixelSize(), 16) << bits;
    }
    EXPECT_TRUE(familySupportsChinese(QFontInfo(windowsFont(QStringLiteral("宋体"), 12, false)).family()));
    // Sizes the file may hold but no font has: held to what Qt can draw.
    for (auto [points, pixels] : {std::pair{0, 1}, {-12, 16}, {INT32_MIN, 32767}, {INT32_MAX, 32767}})
        EXPECT_EQ(windowsFont(QStringLiteral("宋体"), points, false).pixelSize(), pixels) << points;
}

}  // namespace
}  // namespace sr::qt
