// Volume and mute in the desktop windows: the playback menu's volume submenu (mute, the volumes, the
// one set checked), the M and Up / Down keys, both reaching the sound device, and both kept in the
// user's settings for the next recording, a damaged setting read as full volume, not muted.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>

#include "ui/play_form.h"
#include "ui/speed_setting.h"
#include "windows_fixture.h"

namespace sr::ui::test {
namespace {

// The user's settings in a directory of the test's own.
class VolumeSettingTest : public ::testing::Test {
protected:
    // Runs before the test body, so every QSettings object a test makes afterwards resolves under
    // dir_. setPath has no effect on objects that already exist, so it has to come before the
    // harness is built.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
    }
    // Plants raw text in the setting without going through rememberVolume or rememberMuted, so a
    // test can store malformed values.
    static void store(const char* key, const QString& value) {
        QSettings settings(QStringLiteral("screenreel"), QStringLiteral("screenreel-player"));
        settings.setValue(QString::fromLatin1(key), value);
    }

    // 3000 ms matches the default picture length of 30 frames at 100 ms. With the default soundMs
    // of 0 the recording would carry no sound at all.
    static RecordingOptions withSound() {
        RecordingOptions options;
        options.soundMs = 3000;
        return options;
    }

private:
    QTemporaryDir dir_;
};

// Separators become "-", so a comparison with the result checks the grouping as well as the order.
QStringList captions(const QMenu& menu) {
    QStringList texts;
    for (const QAction* a : menu.actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return texts;
}

QStringList checkedCaptions(const QMenu& menu) {
    QStringList texts;
    for (const QAction* a : menu.actions())
        if (a->isChecked()) texts << a->text();
    return texts;
}

QAction* itemOf(const QMenu& menu, const QString& caption) {
    for (QAction* a : menu.actions())
        if (a->text() == caption) return a;
    return nullptr;
}

TEST_F(VolumeSettingTest, TheVolumeMenuSetsTheSoundsVolumeShowsItAndKeepsIt) {
    UiHarness h;
    h.start(withSound());
    // Fatal on purpose: the checks on the fake device below mean nothing unless the recording's
    // sound was opened.
    ASSERT_TRUE(h.pb().state().soundOpen);
    QMenu& menu = *h.form->VolumeMenu;
    EXPECT_EQ(captions(menu), (QStringList{"静音", "-", "100%", "75%", "50%", "25%"}));
    EXPECT_EQ(checkedCaptions(menu), QStringList{"100%"});

    // trigger() acts like a click. The playback state counts in percent and the device in
    // fractions, so 50 must arrive there as 0.5.
    itemOf(menu, "50%")->trigger();
    EXPECT_EQ(h.pb().state().volume, 50);
    EXPECT_DOUBLE_EQ(h.sound.volume, 0.5);
    EXPECT_EQ(checkedCaptions(menu), QStringList{"50%"});
    EXPECT_EQ(rememberedVolume(), 50);

    itemOf(menu, "静音")->trigger();
    EXPECT_TRUE(h.pb().state().muted);
    EXPECT_TRUE(h.sound.muted);
    EXPECT_TRUE(h.sound.playing) << "muting is not stopping";
    // Mute and volume are separate checks in one menu: muting must leave the 50% mark in place.
    EXPECT_EQ(checkedCaptions(menu), (QStringList{"静音", "50%"}));
    EXPECT_TRUE(rememberedMuted());

    itemOf(menu, "静音")->trigger();
    EXPECT_FALSE(h.pb().state().muted);
    EXPECT_FALSE(h.sound.muted);
    EXPECT_FALSE(rememberedMuted());

    // Choosing the checked volume again leaves it checked (the item unchecked itself on the click).
    itemOf(menu, "50%")->trigger();
    EXPECT_EQ(checkedCaptions(menu), QStringList{"50%"});
}

TEST_F(VolumeSettingTest, MTogglesTheMuteAndUpDownStepTheVolumeWithinItsRange) {
    UiHarness h;
    h.start(withSound());
    // sendEvent delivers the key straight to the form before it returns, so no focus is needed and
    // the checks can follow at once.
    auto press = [&](int key, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(h.form.get(), &event);
    };
    press(Qt::Key_M, "m");
    EXPECT_TRUE(h.pb().state().muted);
    EXPECT_TRUE(h.sound.muted);
    EXPECT_TRUE(h.form->VolumeMenu->actions().front()->isChecked());
    EXPECT_TRUE(rememberedMuted());
    press(Qt::Key_M, "m");
    EXPECT_FALSE(h.pb().state().muted);

    struct Step {
        int key;
        std::int32_t volume;  // after the key
    };
    // One step is 10 points. The run starts at full volume, so the first Up must stay at 100; the
    // rest then go 90, 80 and back to 90.
    const Step steps[] = {{Qt::Key_Up, 100}, {Qt::Key_Down, 90}, {Qt::Key_Down, 80}, {Qt::Key_Up, 90}};
    for (const Step& s : steps) {
        press(s.key);
        EXPECT_EQ(h.pb().state().volume, s.volume);
        EXPECT_DOUBLE_EQ(h.sound.volume, s.volume / 100.0);
        EXPECT_EQ(rememberedVolume(), s.volume);
    }
    EXPECT_TRUE(checkedCaptions(*h.form->VolumeMenu).isEmpty()) << "90% is none of the items";
    // From 90, nine presses reach 0 and the other three must change nothing. The Up that follows
    // must give 10, which shows that the surplus presses were not counted below zero.
    for (int i = 0; i < 12; ++i) press(Qt::Key_Down);
    EXPECT_EQ(h.pb().state().volume, 0);
    press(Qt::Key_Up);
    EXPECT_EQ(h.pb().state().volume, 10);
}

TEST_F(VolumeSettingTest, AKeptVolumeIsReadBackAndADamagedOneIsFull) {
    struct Case {
        const char* stored;
        std::int32_t volume;
    };
    // "0" is a valid volume and must not be mistaken for text that failed to convert. Both ends of
    // the range are accepted, while a value just outside it, a fraction or a trailing sign gives
    // 100.
    for (const Case& c : {Case{"75", 75}, Case{"0", 0}, Case{"100", 100}, Case{"", 100}, Case{"loud", 100},
                          Case{"101", 100}, Case{"-5", 100}, Case{"50%", 100}, Case{"0.5", 100}}) {
        SCOPED_TRACE(c.stored);
        store("playback/volume", QString::fromUtf8(c.stored));
        EXPECT_EQ(rememberedVolume(), c.volume);
    }
    struct MuteCase {
        const char* stored;
        bool muted;
    };
    // Plain QVariant::toBool would take "yes" and "1x" as true, so these two cases pin down a
    // stricter reading.
    for (const MuteCase& c : {MuteCase{"true", true}, MuteCase{"false", false}, MuteCase{"", false},
                              MuteCase{"yes", false}, MuteCase{"1x", false}}) {
        SCOPED_TRACE(c.stored);
        store("playback/muted", QString::fromUtf8(c.stored));
        EXPECT_EQ(rememberedMuted(), c.muted);
    }
    // The loops leave "0.5" and "1x" stored, so this also checks that damaged values are replaced
    // by good ones.
    rememberVolume(25);
    rememberMuted(true);
    EXPECT_EQ(rememberedVolume(), 25);
    EXPECT_TRUE(rememberedMuted());
}

}  // namespace
}  // namespace sr::ui::test
