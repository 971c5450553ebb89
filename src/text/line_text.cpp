/*
 * Tidies recognised lines and checks or translates language names, in three functions that share
 * no state. Line cleaning works in two passes: the first splits the bytes into characters and
 * turns line and tab breaks into spaces, the second copies the characters out and decides for each
 * run of spaces whether one survives. Original bytes are copied, so text that does not decode
 * comes through unchanged.
 */
#include "text/line_text.h"

#include <cctype>

#include "base/utf8_text.h"

namespace sr::text {

namespace {

bool isWide(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) ||    // radicals, CJK punctuation, kana, unified ideographs
           (c >= 0xAC00 && c <= 0xD7AF) ||    // Hangul syllables
           (c >= 0xF900 && c <= 0xFAFF) ||    // compatibility ideographs
           (c >= 0xFF00 && c <= 0xFFEF) ||    // full-width forms
           (c >= 0x20000 && c <= 0x3FFFF);    // the ideographs beyond the basic plane
}

}  // namespace

std::string cleanedLine(std::string_view text) {
    // Characters, each with its code point (0 for a byte that is not UTF-8, kept as it is).
    struct Char {
        std::string_view bytes;
        char32_t code;
    };
    std::vector<Char> chars;
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = decodeUtf8(text.substr(i));
        // An undecodable byte counts as one character, so the loop always moves on.
        const std::size_t n = c.length ? c.length : 1;
        char32_t code = c.length ? c.codePoint : 0;
        if (code == '\t' || code == '\n' || code == '\r' || code == '\f' || code == '\v') code = ' ';
        chars.push_back({text.substr(i, n), code});
        i += n;
    }
    std::string out;
    // Starting as a space makes a leading run vanish, as if one had already been written.
    char32_t previous = ' ';
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (chars[i].code != ' ') {
            out.append(chars[i].bytes);
            previous = chars[i].code;
            continue;
        }
        std::size_t next = i;
        while (next < chars.size() && chars[next].code == ' ') ++next;
        // A run leaves one space only between two characters that are not both wide: "a", three
        // spaces, "b" keeps one, and so does a wide character beside a Latin letter. A run at the
        // end has no next character and is dropped.
        if (previous != ' ' && next < chars.size() && !(isWide(previous) && isWide(chars[next].code))) out += ' ';
        i = next - 1;
    }
    return out;
}

std::vector<std::string> languageList(std::string_view languages) {
    std::vector<std::string> list;
    std::string name;
    for (std::size_t i = 0; i <= languages.size(); ++i) {
        // The end of the string acts as a last '+', so the final name is stored by the same
        // branch. An empty name, as in "eng+" or "a++b", voids the whole list.
        if (i == languages.size() || languages[i] == '+') {
            if (name.empty()) return {};
            list.push_back(name);
            name.clear();
            continue;
        }
        // The character functions are undefined for negative values, which a plain char may hold
        // for bytes above 127.
        const unsigned char c = static_cast<unsigned char>(languages[i]);
        if (!std::isalnum(c) && c != '_') return {};
        name += static_cast<char>(c);
    }
    return list;
}

std::string languagePackage(std::string_view language) {
    std::string name = "tesseract-ocr-";
    // Debian package names allow neither capitals nor underscores.
    for (char c : language) name += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

}  // namespace sr::text
