#pragma once
// Where the desktop player keeps the positions recordings were left at: its settings file
// (QSettings, in the XDG configuration directory), as one text the engine reads and writes.

#include <QSettings>

#include "engine/resume_positions.h"

namespace sr::ui {

// The player's settings file: $XDG_CONFIG_HOME/screenreel/screenreel-player.conf.
std::unique_ptr<QSettings> playerSettings();

// An unreadable or damaged store reads as empty; a store that cannot be written is left as it is.
engine::ResumePositions loadResumePositions(QSettings& settings);
void saveResumePositions(QSettings& settings, const engine::ResumePositions& positions);

// Whether recordings are remembered and offered (on unless turned off in the menu).
bool rememberingPositions(QSettings& settings);
void setRememberingPositions(QSettings& settings, bool on);

}  // namespace sr::ui
