/*
 * Keeps each playback choice as text under its own key and checks it when reading it back, falling
 * back to normal speed, full volume or sound on. Every call opens a short-lived QSettings, whose
 * destructor writes out what was set. The organisation and application names match those in
 * resume_store.cpp, so both share one settings file and must be changed together.
 */
#include "ui/speed_setting.h"

#include <QSettings>
#include <string>

#include "engine/play_speed.h"

namespace sr::ui {

namespace {

constexpr const char* kKey = "playback/speed";
constexpr const char* kVolumeKey = "playback/volume";
constexpr const char* kMutedKey = "playback/muted";
constexpr std::int32_t kFullVolume = 100;

const QString kOrganisation = QStringLiteral("screenreel");
const QString kApplication = QStringLiteral("screenreel-player");

}  // namespace

std::int32_t rememberedSpeed() {
    const QSettings settings(kOrganisation, kApplication);
    const QString kept = settings.value(kKey).toString();
    if (kept.isEmpty()) return engine::kNormalSpeed;
    auto speed = engine::parseSpeed(kept.toStdString());
    return speed ? *speed : engine::kNormalSpeed;
}

void rememberSpeed(std::int32_t speed) {
    // As the command line writes it ("1.5"), readable and editable in the file.
    std::string text = engine::speedText(speed);
    // Drops the last character of speedText()'s result, leaving the bare number that parseSpeed()
    // is given when the setting is read back.
    text.pop_back();
    QSettings settings(kOrganisation, kApplication);
    settings.setValue(kKey, QString::fromStdString(text));
}

std::int32_t rememberedVolume() {
    const QSettings settings(kOrganisation, kApplication);
    bool ok = false;
    const int percent = settings.value(kVolumeKey).toString().toInt(&ok);
    // toInt() gives 0 for text it cannot read, so without ok a damaged value would silence the
    // playback: "abc" and "150" both become 100, while "0" stays 0.
    return ok && percent >= 0 && percent <= kFullVolume ? percent : kFullVolume;
}

bool rememberedMuted() {
    const QSettings settings(kOrganisation, kApplication);
    return settings.value(kMutedKey).toString() == QLatin1String("true");
}

void rememberVolume(std::int32_t percent) {
    QSettings settings(kOrganisation, kApplication);
    settings.setValue(kVolumeKey, QString::number(percent));
}

void rememberMuted(bool muted) {
    QSettings settings(kOrganisation, kApplication);
    settings.setValue(kMutedKey, muted ? QStringLiteral("true") : QStringLiteral("false"));
}

}  // namespace sr::ui
