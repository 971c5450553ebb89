#include "qt/font_mapping.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "engine/font_faces.h"

namespace sr::qt {

namespace {

using engine::FaceAlias;
using engine::FaceKind;

// The look-alike families of the shared face table, as Qt strings.
const QStringList& candidates(FaceKind kind) {
    static const auto make = [](FaceKind k) {
        QStringList list;
        for (std::string_view family : engine::lookAlikeFamilies(k))
            list << QString::fromUtf8(family.data(), static_cast<qsizetype>(family.size()));
        return list;
    };
    static const QStringList song = make(FaceKind::Song), kai = make(FaceKind::Kai), hei = make(FaceKind::Hei),
                             sans = make(FaceKind::Sans), serif = make(FaceKind::Serif), mono = make(FaceKind::Mono);
    switch (kind) {
        case FaceKind::Song: return song;
        case FaceKind::Kai: return kai;
        case FaceKind::Hei: return hei;
        case FaceKind::Sans: return sans;
        case FaceKind::Serif: return serif;
        case FaceKind::Mono: return mono;
    }
    return sans;
}

QString windowsNameOf(const FaceAlias& alias) {
    return QString::fromUtf8(alias.windowsName.data(), static_cast<qsizetype>(alias.windowsName.size()));
}

QFont::StyleHint styleHint(FaceKind kind) {
    switch (kind) {
        case FaceKind::Song:
        case FaceKind::Kai:
        case FaceKind::Serif: return QFont::Serif;
        case FaceKind::Mono: return QFont::Monospace;
        case FaceKind::Hei:
        case FaceKind::Sans: return QFont::SansSerif;
    }
    return QFont::AnyStyle;
}

bool isCjkKind(FaceKind kind) { return engine::isChineseKind(kind); }

QString normalisedName(const QString& name) {
    QString n = name.trimmed();
    if (n.startsWith(QLatin1Char('@'))) n.remove(0, 1);
    return n;
}

// Installed families by their case-folded name.
QHash<QString, QString> installedFamilies() {
    QHash<QString, QString> byName;
    for (const QString& family : QFontDatabase::families()) byName.insert(family.toCaseFolded(), family);
    return byName;
}

FaceKind kindOf(const QString& name) {
    const QString folded = name.toCaseFolded();
    for (const FaceAlias& alias : engine::windowsFaces())
        if (windowsNameOf(alias).toCaseFolded() == folded) return alias.kind;
    for (QChar c : name)
        if (c.unicode() > 0x7F) return FaceKind::Song;
    return FaceKind::Sans;
}

bool isAliased(const QString& name) {
    const QString folded = name.toCaseFolded();
    for (const FaceAlias& alias : engine::windowsFaces())
        if (windowsNameOf(alias).toCaseFolded() == folded) return true;
    return false;
}

// Installed CJK faces in the order Chinese text should fall back to them.
QStringList cjkFallbacks(const QHash<QString, QString>& installed) {
    QStringList out;
    for (FaceKind kind : {FaceKind::Song, FaceKind::Hei})
        for (const QString& c : candidates(kind))
            if (auto it = installed.find(c.toCaseFolded()); it != installed.end() && !out.contains(*it)) out << *it;
    for (const QString& family : QFontDatabase::families(QFontDatabase::SimplifiedChinese))
        if (!out.contains(family)) out << family;
    return out;
}

}  // namespace

std::int32_t pointsToPixels(std::int32_t points) {
    // MulDiv(points, 96, 72) in 64 bits, rounded half away from zero.
    const std::int64_t num = static_cast<std::int64_t>(points) * 96;
    const std::int64_t q = (std::llabs(num) + 36) / 72;
    const std::int64_t v = num < 0 ? -q : q;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}

QString resolveFontFamily(const QString& windowsName) {
    const QString name = normalisedName(windowsName);
    const auto installed = installedFamilies();
    if (installed.isEmpty()) return QString();
    if (!name.isEmpty())
        if (auto it = installed.find(name.toCaseFolded()); it != installed.end()) return *it;

    const FaceKind kind = kindOf(name);
    for (const QString& c : candidates(kind))
        if (auto it = installed.find(c.toCaseFolded()); it != installed.end()) return *it;

    if (isCjkKind(kind)) {
        // No face of the kind: any face with Chinese glyphs, a face of the other CJK look first.
        const QStringList any = cjkFallbacks(installed);
        if (!any.isEmpty()) return any.front();
    }
    // Let fontconfig pick: for an unknown Latin name by that name, else by the kind's generic name.
    const char* generic = kind == FaceKind::Mono ? "monospace" : styleHint(kind) == QFont::Serif ? "serif" : "sans-serif";
    QFont probe(!name.isEmpty() && !isAliased(name) && !isCjkKind(kind) ? name : QString::fromLatin1(generic));
    probe.setStyleHint(styleHint(kind));
    const QString matched = QFontInfo(probe).family();
    if (auto it = installed.find(matched.toCaseFolded()); it != installed.end()) return *it;
    return installed.begin().value();
}

QStringList fontFamiliesFor(const QString& windowsName) {
    QStringList families;
    const QString first = resolveFontFamily(windowsName);
    if (!first.isEmpty()) families << first;
    for (const QString& family : cjkFallbacks(installedFamilies()))
        if (!families.contains(family)) families << family;
    return families;
}

QFont windowsFont(const QString& windowsName, std::int32_t points, bool bold, bool italic, bool underline,
                  bool strikeOut) {
    QFont font;
    const QStringList families = fontFamiliesFor(windowsName);
    if (!families.isEmpty()) font.setFamilies(families);
    // A size of 0 has no em to speak of; 1 pixel keeps QFont valid, and text that small is as good
    // as invisible. A negative size is taken by its magnitude. Above 32767 pixels (some 24575
    // points) Qt draws no glyphs at all, so larger sizes are held there.
    const std::int64_t pixels = std::llabs(static_cast<std::int64_t>(pointsToPixels(points)));
    font.setPixelSize(static_cast<int>(std::clamp<std::int64_t>(pixels, 1, 32767)));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    font.setUnderline(underline);
    font.setStrikeOut(strikeOut);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setKerning(false);
    return font;
}

bool familySupportsChinese(const QString& family) {
    return QFontDatabase::writingSystems(family).contains(QFontDatabase::SimplifiedChinese);
}

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds: fontconfig (2.14) loses a few hundred bytes while it parses its configuration
// when the font database is first filled. The leak is the library's, once per process; without this
// every program that draws text would fail its leak check.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
// The table of suppressions used would follow every program's own messages on stderr, which the
// command line's tests read line by line; a real leak is still reported.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

bool haveGuiApplication() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

bool ensureGuiApplication() {
    if (QCoreApplication::instance()) return haveGuiApplication();
    // Kept for the life of the process: Qt allows one application object, and fonts loaded through
    // it stay valid only while it exists.
    static int argc = 3;
    static char arg0[] = "screenreel";
    static char arg1[] = "-platform";
    static char arg2[] = "offscreen";
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    // Without a session (a root shell, CI) Qt warns on every run that XDG_RUNTIME_DIR is unset; the
    // offscreen application never needs that directory, so the warning is only noise on stderr.
    static const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR"))) return;
        if (previous) previous(type, context, message);
    });
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    return haveGuiApplication();
}

}  // namespace sr::qt
