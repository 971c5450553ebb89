#pragma once
// The language of the windows: Chinese, the texts as the player writes them, or English, from the
// translation built out of src/ui/translations/screenreel_en.ts with Qt's tools and carried in the
// program. Texts that come from the recording (captions, titles, section names) are never
// translated.

#include <functional>
#include <string>

namespace sr::ui {

enum class Language { Chinese, English };

// SCREENREEL_LANG (zh or en) when set to one of those; otherwise the first of LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG that is set and not empty: Chinese when it begins with "zh", English
// otherwise (also when none is set). `environment` answers a variable's value, or null.
Language interfaceLanguage(const std::function<const char*(const char*)>& environment);
Language interfaceLanguage();

// Makes the application's windows speak `language` (installs or removes the English translation).
// False when the translation cannot be loaded.
bool useLanguage(Language language);

}  // namespace sr::ui
