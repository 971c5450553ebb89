#pragma once
// The speed, volume and mute chosen in the playback menu, kept in the user's settings (QSettings:
// the XDG settings file) so that the next recording opened plays with them, as lecture players do.

#include <cstdint>

namespace sr::ui {

// The kept speed in hundredths; 1x (100) when none is kept or what is kept is no speed the player
// takes (a damaged or hand-edited file).
std::int32_t rememberedSpeed();
void rememberSpeed(std::int32_t speed);

// The kept volume in percent; 100 when none is kept or what is kept is not a whole number from 0 to
// 100. The kept mute; off unless "true" is kept.
std::int32_t rememberedVolume();
bool rememberedMuted();
void rememberVolume(std::int32_t percent);
void rememberMuted(bool muted);

}  // namespace sr::ui
