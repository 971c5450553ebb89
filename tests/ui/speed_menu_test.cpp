// The speed in the desktop windows: the playback menu's speed submenu (its items, the checked one,
// disabled during fast play), the speed shown by the control window when it is not 1x, and the
// speed kept in the user's settings for the next recording, a damaged setting read as 1x.

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>

#include "ui/control_form.h"
#include "ui/play_form.h"
#include "ui/speed_setting.h"
#include "windows_fixture.h"

namespace sr::ui::test {
namespace {

using engine::MenuItem;
using engine::PlaybackCommand;

// The user's settings in a directory of the test's own.
class SpeedSettingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    }
    static void store(const QString& value) {
        QSettings settings(QStringLiteral("screenreel"), QStringLiteral("screenreel-player"));
        settings.setValue(QStringLiteral("playback/speed"), value);
    }

private:
    QTemporaryDir dir_;
};

QStringList captions(const QMenu& menu) {
    QStringList texts;
    for (const QAction* a : menu.actions()) texts << a->text();
    return texts;
}

QString checkedCaption(const QMenu& menu) {
    for (const QAction* a : menu.actions())
        if (a->isChecked()) return a->text();
    return {};
}

QAction* speedItem(const QMenu& menu, const QString& caption) {
    for (QAction* a : menu.actions())
        if (a->text() == caption) return a;
    return nullptr;
}

TEST_F(SpeedSettingTest, TheSpeedMenuPlaysAtTheChosenSpeedShowsItAndKeepsIt) {
    UiHarness h;
    h.start();
    QMenu& menu = *h.form->SpeedMenu;
    EXPECT_EQ(captions(menu), (QStringList{"0.5x", "0.75x", "1x", "1.25x", "1.5x", "1.75x", "2x", "3x"}));
    EXPECT_EQ(checkedCaption(menu), "1x");
    EXPECT_FALSE(h.control().SpeedLabel->isVisibleTo(&h.control()));

    speedItem(menu, "1.5x")->trigger();
    EXPECT_EQ(h.pb().state().speed, 150);
    EXPECT_EQ(checkedCaption(menu), "1.5x");
    EXPECT_TRUE(h.control().SpeedLabel->isVisibleTo(&h.control()));
    EXPECT_EQ(h.control().SpeedLabel->text(), "1.5x");
    EXPECT_FALSE(h.form->N12->isEnabled()) << "fast play waits for 1x";
    EXPECT_EQ(rememberedSpeed(), 150);

    speedItem(menu, "1x")->trigger();
    EXPECT_EQ(h.pb().state().speed, 100);
    EXPECT_FALSE(h.control().SpeedLabel->isVisibleTo(&h.control()));
    EXPECT_TRUE(h.form->N12->isEnabled());
    EXPECT_EQ(rememberedSpeed(), 100);
}

TEST_F(SpeedSettingTest, DuringFastPlayTheSpeedsWaitAndNoneIsKept) {
    UiHarness h;
    h.start();
    store(QStringLiteral("0.75"));
    h.form->N12->trigger();
    ASSERT_TRUE(h.pb().state().marks.checked(MenuItem::N12));
    EXPECT_FALSE(h.form->SpeedMenu->isEnabled());
    // A command that comes in anyway (a key, another front end) changes nothing, and keeps nothing.
    speedItem(*h.form->SpeedMenu, "2x")->trigger();
    EXPECT_EQ(h.pb().state().speed, 100);
    EXPECT_EQ(checkedCaption(*h.form->SpeedMenu), "1x");
    EXPECT_EQ(rememberedSpeed(), 75);
    h.form->N12->trigger();
    EXPECT_TRUE(h.form->SpeedMenu->isEnabled());
}

TEST_F(SpeedSettingTest, AKeptSpeedIsReadBackAndADamagedOneIsOneTimes) {
    struct Case {
        const char* stored;
        std::int32_t speed;
    };
    for (const Case& c : {Case{"1.75", 175}, Case{"0.5", 50}, Case{"3", 300}, Case{"", 100}, Case{"fast", 100},
                          Case{"9", 100}, Case{"0.1", 100}, Case{"1.5x", 100}}) {
        SCOPED_TRACE(c.stored);
        store(QString::fromUtf8(c.stored));
        EXPECT_EQ(rememberedSpeed(), c.speed);
    }
    rememberSpeed(125);
    QSettings settings(QStringLiteral("screenreel"), QStringLiteral("screenreel-player"));
    EXPECT_EQ(settings.value(QStringLiteral("playback/speed")).toString(), "1.25") << "kept as it is typed";
}

}  // namespace
}  // namespace sr::ui::test
