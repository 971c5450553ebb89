/*
 * Decodes UTF-8 one character at a time and builds two cleaned forms of a text on that decoder.
 * Both loops step over a whole character when it is valid and over a single byte when decodeUtf8
 * answers length 0, so they always advance.
 */
#include "base/utf8_text.h"

#include <cstdio>

namespace sr {

namespace {
// C0, DEL and C1: what a terminal may take as a command.
bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }
}  // namespace

Utf8Char decodeUtf8(std::string_view text) {
    if (text.empty()) return {};
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t length = 0;
    // The smallest code point that needs this length; anything below it is an overlong form.
    char32_t cp = 0, minimum = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, minimum = 0x10000;
    } else {
        return {};
    }
    if (text.size() < length) return {};
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) != 0x80) return {};
        cp = (cp << 6) | (b & 0x3F);
    }
    // C0 80, for example, decodes to 0, below the two-byte minimum of 0x80, and is refused.
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
    return {cp, length};
}

std::string shownText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    auto hex = [&](unsigned value) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", value & 0xFF);
        out += buf;
    };
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = decodeUtf8(text.substr(i));
        if (c.length == 0) {
            hex(static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        // A C1 control shows its code point, not its bytes: C2 85 becomes \x85, just as a stray
        // byte 85 does.
        if (isControl(c.codePoint)) hex(static_cast<unsigned>(c.codePoint));
        else out.append(text.substr(i, c.length));
        i += c.length;
    }
    return out;
}

std::string withoutControls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = decodeUtf8(text.substr(i));
        if (c.length == 0) {
            // U+FFFD spelled out as its three UTF-8 bytes.
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (!isControl(c.codePoint)) out.append(text.substr(i, c.length));
        i += c.length;
    }
    return out;
}

}  // namespace sr
