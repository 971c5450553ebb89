#pragma once
// UTF-8 text: one character decoded, and text from a file (names, titles, captions, font names,
// key-frame lines) on its way to a terminal: control characters in it would act on the terminal
// (set its title, clear the screen, ...), so they are shown, never sent.

#include <string>
#include <string_view>

namespace sr {

// The text with every C0 control (U+0000..U+001F), DEL (U+007F), C1 control (U+0080..U+009F) and
// byte that is not part of valid UTF-8 written as \xNN (the code point, or the byte); everything
// else as it is.
std::string shownText(std::string_view text);

// The text with every C0 control, DEL and C1 control left out, and each byte that is not part of
// valid UTF-8 replaced by U+FFFD: for text from a file written into another file for other
// programs to show (a video's chapter titles), where nothing escapes it on the way to a terminal.
std::string withoutControls(std::string_view text);

// Decodes one UTF-8 sequence at the start of `text`: its code point and length, or length 0 when
// the bytes there are not valid UTF-8 (overlong, surrogate, beyond U+10FFFF, cut short).
struct Utf8Char {
    char32_t codePoint = 0;
    std::size_t length = 0;
};
Utf8Char decodeUtf8(std::string_view text);

}  // namespace sr
