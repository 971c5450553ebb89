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

namespace sr::qt {

namespace {

enum class FaceKind { Song, Kai, Hei, Sans, Serif, Mono };

struct FaceAlias {
    const char* windowsName;  // UTF-8, compared case-insensitively
    FaceKind kind;
};

// The faces recordings name, by the look they stand for. Names not listed fall back by script:
// a name with non-ASCII letters is taken for a Chinese Song face, any other goes to fontconfig.
constexpr FaceAlias kAliases[] = {
    {"宋体", FaceKind::Song},        {"新宋体", FaceKind::Song},     {"SimSun", FaceKind::Song},
    {"NSimSun", FaceKind::Song},     {"仿宋", FaceKind::Song},       {"仿宋_GB2312", FaceKind::Song},
    {"FangSong", FaceKind::Song},    {"FangSong_GB2312", FaceKind::Song}, {"华文宋体", FaceKind::Song},
    {"STSong", FaceKind::Song},      {"华文中宋", FaceKind::Song},   {"STZhongsong", FaceKind::Song},
    {"华文仿宋", FaceKind::Song},    {"STFangsong", FaceKind::Song}, {"细明体", FaceKind::Song},
    {"新细明体", FaceKind::Song},    {"MingLiU", FaceKind::Song},    {"PMingLiU", FaceKind::Song},
    {"楷体", FaceKind::Kai},         {"楷体_GB2312", FaceKind::Kai}, {"KaiTi", FaceKind::Kai},
    {"KaiTi_GB2312", FaceKind::Kai}, {"华文楷体", FaceKind::Kai},    {"STKaiti", FaceKind::Kai},
    {"标楷体", FaceKind::Kai},       {"DFKai-SB", FaceKind::Kai},    {"隶书", FaceKind::Kai},
    {"LiSu", FaceKind::Kai},         {"华文行楷", FaceKind::Kai},    {"STXingkai", FaceKind::Kai},
    {"黑体", FaceKind::Hei},         {"SimHei", FaceKind::Hei},      {"微软雅黑", FaceKind::Hei},
    {"Microsoft YaHei", FaceKind::Hei}, {"幼圆", FaceKind::Hei},     {"YouYuan", FaceKind::Hei},
    {"华文细黑", FaceKind::Hei},     {"STXihei", FaceKind::Hei},     {"华文黑体", FaceKind::Hei},
    {"STHeiti", FaceKind::Hei},      {"微软正黑体", FaceKind::Hei},  {"Microsoft JhengHei", FaceKind::Hei},
    {"Arial", FaceKind::Sans},       {"Tahoma", FaceKind::Sans},     {"Verdana", FaceKind::Sans},
    {"MS Sans Serif", FaceKind::Sans}, {"Microsoft Sans Serif", FaceKind::Sans},
    {"MS Shell Dlg", FaceKind::Sans}, {"MS Shell Dlg 2", FaceKind::Sans}, {"Segoe UI", FaceKind::Sans},
    {"System", FaceKind::Sans},      {"Arial Black", FaceKind::Sans}, {"Trebuchet MS", FaceKind::Sans},
    {"Times New Roman", FaceKind::Serif}, {"Times", FaceKind::Serif}, {"MS Serif", FaceKind::Serif},
    {"Georgia", FaceKind::Serif},    {"Book Antiqua", FaceKind::Serif},
    {"Courier New", FaceKind::Mono}, {"Courier", FaceKind::Mono},    {"Lucida Console", FaceKind::Mono},
    {"Consolas", FaceKind::Mono},    {"Fixedsys", FaceKind::Mono},   {"Terminal", FaceKind::Mono},
};

// Installed faces that look like each kind, best first. The Debian packages named in
// scripts/install-deps.sh bring the first Song and Hei faces.
const QStringList& candidates(FaceKind kind) {
    static const QStringList song = {"AR PL UMing CN", "AR PL SungtiL GB", "Noto Serif CJK SC",
                                     "Source Han Serif SC", "Source Han Serif CN", "AR PL UMing TW"};
    static const QStringList kai = {"AR PL UKai CN", "AR PL KaitiM GB", "AR PL UKai TW",
                                    "AR PL UMing CN", "AR PL SungtiL GB", "Noto Serif CJK SC"};
    static const QStringList hei = {"WenQuanYi Zen Hei", "WenQuanYi Micro Hei", "Noto Sans CJK SC",
                                    "Source Han Sans SC", "Source Han Sans CN", "Droid Sans Fallback"};
    static const QStringList sans = {"Liberation Sans", "Arimo", "DejaVu Sans"};
    static const QStringList serif = {"Liberation Serif", "Tinos", "DejaVu Serif"};
    static const QStringList mono = {"Liberation Mono", "Cousine", "DejaVu Sans Mono"};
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

bool isCjkKind(FaceKind kind) { return kind == FaceKind::Song || kind == FaceKind::Kai || kind == FaceKind::Hei; }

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
    for (const FaceAlias& alias : kAliases)
        if (QString::fromUtf8(alias.windowsName).toCaseFolded() == folded) return alias.kind;
    for (QChar c : name)
        if (c.unicode() > 0x7F) return FaceKind::Song;
    return FaceKind::Sans;
}

bool isAliased(const QString& name) {
    const QString folded = name.toCaseFolded();
    for (const FaceAlias& alias : kAliases)
        if (QString::fromUtf8(alias.windowsName).toCaseFolded() == folded) return true;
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
