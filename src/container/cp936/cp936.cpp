/*
 * Converts text between GBK bytes and UTF-8 by looking characters up in generated tables. toUtf8
 * tries a single-byte table and then a two-byte one, while fromUtf8 decodes one UTF-8 character at
 * a time and binary-searches a table of code point and GBK code pairs. Both loops advance by at
 * least one byte per round, so bad input yields a substitute character and the conversion still
 * reaches the end.
 */
#include "container/cp936/cp936.h"

#include <algorithm>
#include <iterator>

#include "base/utf8_text.h"

namespace sr::cp936 {

namespace {

#include "cp936_table.inc"

// There is no four-byte form, so cp must stay below 0x10000. 0x4E2D comes out as E4 B8 AD.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// As text_encoding.cpp passes over a malformed sequence: the lead byte and the continuation bytes
// that follow it, up to the length the lead byte announces.
std::size_t malformedLength(const unsigned char* in, std::size_t left) {
    unsigned char lead = in[0];
    std::size_t expected = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
    std::size_t n = 1;
    while (n < expected && n < left && (in[n] & 0xC0) == 0x80) ++n;
    return n;
}

}  // namespace

std::string toUtf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size() * 3 / 2);
    for (std::size_t i = 0; i < bytes.size();) {
        std::uint8_t b = bytes[i];
        std::uint32_t cp = kCp936Single[b];
        // A table value of 0 means no character, so byte 0 itself needs the second test to be
        // kept.
        if (cp != 0 || b == 0) {
            appendUtf8(out, cp);
            ++i;
            continue;
        }
        if (b >= 0x81 && b <= 0xFE && i + 1 < bytes.size()) {
            // Each lead byte owns a row of 256 slots: D6 D0 reads slot 85 * 256 + 208 = 21968.
            cp = kCp936Double[(b - 0x81) * 256 + bytes[i + 1]];
            if (cp != 0) {
                appendUtf8(out, cp);
                i += 2;
                continue;
            }
        }
        out += "\xEF\xBF\xBD";  // U+FFFD
        ++i;
    }
    return out;
}

std::string fromUtf8(std::string_view text) {
    std::string out;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = decodeUtf8(text.substr(i));
        if (c.length == 0) {
            out += '?';
            i += malformedLength(in + i, text.size() - i);
            continue;
        }
        i += c.length;
        const std::uint32_t cp = c.codePoint;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        // The search works only while the table is sorted by code point.
        auto it = std::lower_bound(std::begin(kCp936Encode), std::end(kCp936Encode), cp,
                                   [](const std::uint16_t(&entry)[2], std::uint32_t wanted) { return entry[0] < wanted; });
        if (it == std::end(kCp936Encode) || (*it)[0] != cp) {
            out += '?';
        } else if ((*it)[1] > 0xFF) {
            out += static_cast<char>((*it)[1] >> 8);
            out += static_cast<char>((*it)[1] & 0xFF);
        } else {
            out += static_cast<char>((*it)[1]);
        }
    }
    return out;
}

}  // namespace sr::cp936
