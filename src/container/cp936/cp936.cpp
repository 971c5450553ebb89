#include "container/cp936/cp936.h"

#include <algorithm>
#include <iterator>

namespace sr::cp936 {

namespace {

#include "cp936_table.inc"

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

// The well-formed UTF-8 character at `in` (at most `left` bytes): its code point and length, or a
// length of 0 when the bytes there are not one (overlong, surrogate, beyond U+10FFFF, cut short).
std::size_t decodeUtf8(const unsigned char* in, std::size_t left, std::uint32_t& cp) {
    unsigned char lead = in[0];
    std::size_t n;
    std::uint32_t min;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead < 0xE0) {
        n = 2, min = 0x80, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        n = 3, min = 0x800, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        n = 4, min = 0x10000, cp = lead & 0x07;
    } else {
        return 0;
    }
    if (left < n) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((in[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (in[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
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
        if (cp != 0 || b == 0) {
            appendUtf8(out, cp);
            ++i;
            continue;
        }
        if (b >= 0x81 && b <= 0xFE && i + 1 < bytes.size()) {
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
        std::uint32_t cp = 0;
        std::size_t n = decodeUtf8(in + i, text.size() - i, cp);
        if (n == 0) {
            out += '?';
            i += malformedLength(in + i, text.size() - i);
            continue;
        }
        i += n;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        auto it = std::lower_bound(std::begin(kCp936Encode), std::end(kCp936Encode), cp,
                                   [](const std::uint16_t(&entry)[2], std::uint32_t c) { return entry[0] < c; });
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
