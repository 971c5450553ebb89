// The interface's language: chosen from the environment as a locale is, and the windows' texts in
// English or in Chinese (the texts as written), never the recording's own texts.

#include "ui/translations.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <map>
#include <string>

#include "ui/canvas_image.h"
#include "ui/jd_form.h"
#include "ui/mm_form.h"
#include "windows_fixture.h"

namespace sr::ui::test {
namespace {

TEST(TranslationsTest, TheLanguageFollowsTheLocaleVariables) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        Language expected;
    };
    // Between them the cases fix the order: SCREENREEL_LANG comes first if its value is known,
    // then LANGUAGE, and LC_ALL and LC_MESSAGES both come before LANG. A value such as "fr" in
    // SCREENREEL_LANG is passed over, and so the Chinese LANG decides. With no Chinese found the
    // answer is English.
    const Case cases[] = {
        {"nothing set", {}, Language::English},
        {"LANG zh_CN", {{"LANG", "zh_CN.UTF-8"}}, Language::Chinese},
        {"LANG zh_TW", {{"LANG", "zh_TW.UTF-8"}}, Language::Chinese},
        {"LANG de", {{"LANG", "de_DE.UTF-8"}}, Language::English},
        {"LANG C", {{"LANG", "C"}}, Language::English},
        {"LC_ALL before LANG", {{"LC_ALL", "en_GB.UTF-8"}, {"LANG", "zh_CN.UTF-8"}}, Language::English},
        {"LC_MESSAGES before LANG", {{"LC_MESSAGES", "zh_CN"}, {"LANG", "en_US"}}, Language::Chinese},
        {"LANGUAGE first", {{"LANGUAGE", "zh_CN:en"}, {"LC_ALL", "en_US.UTF-8"}}, Language::Chinese},
        {"an empty one is passed over", {{"LANGUAGE", ""}, {"LANG", "zh_CN"}}, Language::Chinese},
        {"SCREENREEL_LANG en", {{"SCREENREEL_LANG", "en"}, {"LANG", "zh_CN"}}, Language::English},
        {"SCREENREEL_LANG zh", {{"SCREENREEL_LANG", "zh"}, {"LANG", "en_US"}}, Language::Chinese},
        {"SCREENREEL_LANG other", {{"SCREENREEL_LANG", "fr"}, {"LANG", "zh_CN"}}, Language::Chinese},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stands in for getenv: null when the variable is not set, an empty string when it is set
        // but empty. The pointers stay valid because the map belongs to the case.
        auto env = [&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(interfaceLanguage(env), c.expected);
    }
}

// Puts the language back to Chinese, which the other tests expect.
struct English {
    // A failed switch is reported here, as otherwise every text check after it would fail without
    // saying why.
    English() { EXPECT_TRUE(useLanguage(Language::English)); }
    ~English() { useLanguage(Language::Chinese); }
};

TEST(TranslationsTest, TheWindowsSpeakEnglishButTheRecordingKeepsItsTexts) {
    ensureWidgetsApplication();
    {
        // Declared before the windows, so they are built in English and, being destroyed in
        // reverse order, are gone before the language goes back to Chinese.
        English english;
        UiHarness h;
        RecordingOptions options;
        options.settings = RecordingOptions::defaults();
        h.start(makeMulti({{"第一节", options}, {"第二节", options}}));
        h.runFrames(1);
        EXPECT_EQ(h.form->N1->text(), "Full screen");
        EXPECT_EQ(h.form->N11->text(), "Control window");
        TControlForm& c = h.control();
        EXPECT_EQ(c.windowTitle(), "Control");
        EXPECT_EQ(c.SpeedButton1->text(), "Menu");
        // One step after the start the next frame is 2. Only the beginning is compared, so the
        // label may carry more text behind the time.
        EXPECT_TRUE(c.Label1->text().startsWith("Frame 2/30  Time 0:0/0:3")) << c.Label1->text().toStdString();
        EXPECT_EQ(c.SpeedButton2->text(), "1/2");
        // Section names come from the recording.
        EXPECT_NE(h.item(QStringLiteral("1. 第一节")), nullptr);

        TMmForm password(0);
        EXPECT_EQ(password.windowTitle(), "Password");
        EXPECT_EQ(password.Button1->text(), "&Cancel");
        TJdForm progress;
        EXPECT_EQ(progress.windowTitle(), "Progress");
    }
    // A new harness after the block shows that Chinese is back and that the texts are chosen anew
    // for each window.
    UiHarness h;
    h.start();
    EXPECT_EQ(h.form->N1->text(), QStringLiteral("全屏幕"));
    EXPECT_EQ(h.control().SpeedButton1->text(), QStringLiteral("菜单"));
}

// Asks for the text through Qt's accessibility interface, the way a screen reader gets it. A
// widget without an interface gives an empty string, which then fails the caller's check.
QString accessible(QWidget* w, QAccessible::Text what) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(what) : QString();
}

// Screen readers say a control by its name and what it does; the control window's buttons show
// glyphs and short captions, which say neither.
TEST(TranslationsTest, EveryControlOfTheControlWindowHasANameAndADescription) {
    ensureWidgetsApplication();
    English english;
    UiHarness h;
    h.start();
    TControlForm& c = h.control();
    // The button works the seek panel, whose controls have to be showing for the search below,
    // which leaves out hidden ones.
    c.SpeedButton4->click();

    struct Case {
        QWidget* control;
        const char* name;
    };
    const Case cases[] = {
        {c.ToolButton1, "Restart"},     {c.ToolButton2, "Pause"},
        {c.ToolButton3, "Stop"},        {c.ToolButton7, "Fast"},
        {c.SpeedButton1, "Menu"},       {c.SpeedButton2, "Parts"},
        {c.SpeedButton4, "Seek panel"}, {c.SpeedButton5, "Previous frame"},
        {c.SpeedButton6, "Next frame"}, {c.Edit1, "Frame:"},
        {c.Button10, "Go to frame"},    {c.Image1, "Position"},
        {c.Image2, "Key frames"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Only the start has to match, so a name may go on after the word given here.
        EXPECT_TRUE(accessible(k.control, QAccessible::Name).startsWith(QLatin1String(k.name)))
            << accessible(k.control, QAccessible::Name).toStdString();
    }

    // Every control a user can reach, including ones added later, says both.
    QList<QWidget*> controls;
    // Goes through the children of the window and not a fixed list, so a new button, input line or
    // canvas is checked without a change to this test.
    for (QWidget* w : c.findChildren<QWidget*>()) {
        const bool reachable = w->isVisibleTo(&c) && w != c.Edit2;
        if (reachable &&
            (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || dynamic_cast<CanvasImage*>(w)))
            controls.push_back(w);
    }
    // Guards against a search that finds too little: at least the 13 controls named above must be
    // in it, or the loop would pass without checking them.
    EXPECT_GE(controls.size(), std::size(cases));
    for (QWidget* w : controls) {
        const QString name = accessible(w, QAccessible::Name);
        SCOPED_TRACE(name.toStdString());
        // Two Latin letters in a row are required, so a bare glyph or a caption left in Chinese
        // does not pass as a name.
        EXPECT_TRUE(name.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2}")))) << "no name";
        EXPECT_FALSE(accessible(w, QAccessible::Description).isEmpty()) << "no description";
    }

    // The password field is named by its label.
    TMmForm password(0);
    EXPECT_EQ(accessible(password.Edit1, QAccessible::Name), "Play password:");
}

}  // namespace
}  // namespace sr::ui::test
