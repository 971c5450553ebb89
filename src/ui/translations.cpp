/*
 * Chooses the interface language from environment variables and puts the matching translator in
 * place. Chinese runs with no translator, so texts show as the source writes them; English loads a
 * compiled translation from the program's resources. useLanguage() needs the application object
 * and belongs before the windows are built: ResumeOffer, for one, translates a caption in its
 * constructor and does not redo it.
 */
#include "ui/translations.h"

#include <QCoreApplication>
#include <QTranslator>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace sr::ui {

namespace {

// The engine writes these texts (in Chinese, numbers as %1, %2, ...) and asks the playback window
// for them in the interface's language; named here so that lupdate finds them.
[[maybe_unused]] const char* const kEngineTexts[] = {
    QT_TRANSLATE_NOOP("Playback", "帧: %1/%2 时间: %3"),
    QT_TRANSLATE_NOOP("Playback", "多节"),
    QT_TRANSLATE_NOOP("Playback", "%1/%2节"),
    QT_TRANSLATE_NOOP("Playback", "正在打开"),
    QT_TRANSLATE_NOOP("Playback", "正在打开第%1节"),
    QT_TRANSLATE_NOOP("Playback", "读取声音失败"),
    QT_TRANSLATE_NOOP("Playback", "打开声音设备失败"),
    QT_TRANSLATE_NOOP("Playback", "播放声音失败"),
    QT_TRANSLATE_NOOP("Playback", "设置定时器失败"),
    QT_TRANSLATE_NOOP("Playback", "解压缩2失败"),
    QT_TRANSLATE_NOOP("Playback", "高度无损解压缩出错"),
    QT_TRANSLATE_NOOP("Playback", "解压缩1出错"),
    QT_TRANSLATE_NOOP("Playback", "声音无法解压: %1"),
    QT_TRANSLATE_NOOP("Playback",
                      "The key frame index of this recording cannot be used: %1. Seeking starts from the first frame."),
};

// The list of keys (engine/player_keys.cpp) and its window's title.
[[maybe_unused]] const char* const kKeyTexts[] = {
    QT_TRANSLATE_NOOP("Keys", "按键一览"),
    QT_TRANSLATE_NOOP("Keys", "播放 / 暂停"),
    QT_TRANSLATE_NOOP("Keys", "后退 / 前进 5 秒"),
    QT_TRANSLATE_NOOP("Keys", "后退 / 前进 10 秒"),
    QT_TRANSLATE_NOOP("Keys", "上一帧 / 下一帧 (暂停)"),
    QT_TRANSLATE_NOOP("Keys", "减速 / 加速"),
    QT_TRANSLATE_NOOP("Keys", "静音"),
    QT_TRANSLATE_NOOP("Keys", "音量"),
    QT_TRANSLATE_NOOP("Keys", "全屏幕"),
    QT_TRANSLATE_NOOP("Keys", "跳到 0% - 90%"),
    QT_TRANSLATE_NOOP("Keys", "第一帧 / 最后一帧"),
    QT_TRANSLATE_NOOP("Keys", "上一节 / 下一节"),
};

// Owns the installed translator, because installTranslator() takes no ownership and the object
// must outlive the call to useLanguage().
std::unique_ptr<QTranslator>& installed() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

}  // namespace

Language interfaceLanguage(const std::function<const char*(const char*)>& environment) {
    if (const char* chosen = environment("SCREENREEL_LANG")) {
        // The match is exact: "zh_CN" here counts as no choice and falls through to the locale
        // variables.
        if (std::strcmp(chosen, "zh") == 0) return Language::Chinese;
        if (std::strcmp(chosen, "en") == 0) return Language::English;
    }
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = environment(name);
        if (!value || !*value) continue;
        // The first variable that is set and not empty decides alone: with LC_ALL=en_US.UTF-8 and
        // LANG=zh_CN.UTF-8 the answer is English, and LANGUAGE=en:zh is judged by its first two
        // letters, so it is English too.
        return std::strncmp(value, "zh", 2) == 0 ? Language::Chinese : Language::English;
    }
    return Language::English;
}

Language interfaceLanguage() {
    return interfaceLanguage([](const char* name) -> const char* { return std::getenv(name); });
}

bool useLanguage(Language language) {
    auto& translator = installed();
    if (translator) {
        QCoreApplication::removeTranslator(translator.get());
        translator.reset();
    }
    if (language == Language::Chinese) return true;
    auto english = std::make_unique<QTranslator>();
    // The previous translator has already gone by now, so a failed load leaves the source texts
    // showing.
    if (!english->load(QStringLiteral(":/i18n/screenreel_en.qm"))) return false;
    QCoreApplication::installTranslator(english.get());
    translator = std::move(english);
    return true;
}

}  // namespace sr::ui
