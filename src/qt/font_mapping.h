#pragma once
// Fonts named as a Windows recording names them ("宋体", "黑体", "Arial", ...) turned into fonts
// installed here, and sizes in points turned into pixels as Windows draws them on a 96 dpi screen.
//
// Everything here needs a QGuiApplication (the font database lives in it); the player has one, the
// command-line tool and the tests make an offscreen one with ensureGuiApplication().

#include <QFont>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace sr::qt {

// The font size in points at 96 dpi as the em height in pixels, rounded as Windows rounds it
// (MulDiv: half away from zero). A font with a negative LOGFONT height is sized by its em, which is
// what QFont::setPixelSize sets. 10 points give 13 pixels, 12 give 16.
std::int32_t pointsToPixels(std::int32_t points);

// The installed family that stands in for a Windows face name: the name itself when a family of
// that name is installed; else the first installed of the faces that look alike (a Song/Ming face
// for 宋体, 新宋体, 仿宋, SimSun; a Kai face, then Song, for 楷体; a sans CJK face for 黑体 and
// 微软雅黑; metric-compatible faces for Arial, Times New Roman, Courier New, ...); else what
// fontconfig picks for the face's kind; never empty while any font is installed. Case-insensitive,
// a leading '@' (vertical writing) is ignored.
QString resolveFontFamily(const QString& windowsName);

// The families to try in order for a Windows face: resolveFontFamily's answer first, then installed
// CJK faces, so that Chinese text in a Latin face gets its glyphs from a CJK face as Windows' font
// linking gives them.
QStringList fontFamiliesFor(const QString& windowsName);

// A font as Windows makes it from a name, a size in points and the four style flags; drawn without
// anti-aliasing (the recording's screens were drawn so), sized by its em in pixels at 96 dpi.
QFont windowsFont(const QString& windowsName, std::int32_t points, bool bold, bool italic = false,
                  bool underline = false, bool strikeOut = false);

// Whether an installed family has glyphs for simplified Chinese.
bool familySupportsChinese(const QString& family);

// Makes an offscreen QGuiApplication when the process has no application object yet (the
// command-line tool, the tests). True when a QGuiApplication exists afterwards; false when a
// non-GUI application object is already there.
bool ensureGuiApplication();

// True when text can be drawn: a QGuiApplication exists.
bool haveGuiApplication();

}  // namespace sr::qt
