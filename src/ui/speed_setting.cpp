#include "ui/speed_setting.h"

#include <QSettings>
#include <string>

#include "engine/play_speed.h"

namespace sr::ui {

namespace {

constexpr const char* kKey = "playback/speed";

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
    text.pop_back();
    QSettings settings(kOrganisation, kApplication);
    settings.setValue(kKey, QString::fromStdString(text));
}

}  // namespace sr::ui
