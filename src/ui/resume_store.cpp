/*
 * Reads and writes two keys of a QSettings object that the caller owns: the positions as a single
 * text, which ResumePositions parses and produces, and the remember switch. Both setters call
 * sync() so that a change reaches the file at once instead of waiting for the event loop or the
 * object's destruction.
 */
#include "ui/resume_store.h"

#include <memory>

namespace sr::ui {

namespace {
const QString kPositions = QStringLiteral("resume/positions");
const QString kRemember = QStringLiteral("resume/remember");
}  // namespace

std::unique_ptr<QSettings> playerSettings() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("screenreel"),
                                       QStringLiteral("screenreel-player"));
}

engine::ResumePositions loadResumePositions(QSettings& settings) {
    if (settings.status() != QSettings::NoError) return {};
    return engine::ResumePositions::parse(settings.value(kPositions).toString().toStdString());
}

void saveResumePositions(QSettings& settings, const engine::ResumePositions& positions) {
    settings.setValue(kPositions, QString::fromStdString(positions.text()));
    settings.sync();
}

bool rememberingPositions(QSettings& settings) { return settings.value(kRemember, true).toBool(); }

void setRememberingPositions(QSettings& settings, bool on) {
    settings.setValue(kRemember, on);
    settings.sync();
}

}  // namespace sr::ui
