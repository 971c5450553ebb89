#pragma once
// The speed chosen in the playback menu, kept in the user's settings (QSettings: the XDG settings
// file) so that the next recording opened plays at it, as lecture players do.

#include <cstdint>

namespace sr::ui {

// The kept speed in hundredths; 1x (100) when none is kept or what is kept is no speed the player
// takes (a damaged or hand-edited file).
std::int32_t rememberedSpeed();
void rememberSpeed(std::int32_t speed);

}  // namespace sr::ui
