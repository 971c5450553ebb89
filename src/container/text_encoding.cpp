#include "container/text_encoding.h"

#include <algorithm>

// Emscripten's C library has no CP936 converter (its "GBK" differs from code page 936): there the
// texts go through tables made at build time from the system's own converter. Elsewhere glibc's
// iconv converts.
#ifdef __EMSCRIPTEN__
#include "container/cp936/cp936.h"
#else
#include <iconv.h>

#include <cerrno>
#endif

namespace sr {

#ifndef __EMSCRIPTEN__
namespace {

// GBK as Windows has it (code page 936, with 0x80 as the euro sign).
constexpr const char* kGbk = "CP936";

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts `in` into `out`; on an unconvertible or invalid sequence calls `onBad(in, left)`,
    // which appends a replacement and returns how many input bytes to pass over.
    template <class OnBad>
    void run(const char* in, std::size_t inLeft, std::string& out, OnBad onBad) {
        char buffer[256];
        while (inLeft > 0) {
            char* src = const_cast<char*>(in);
            char* dst = buffer;
            std::size_t dstLeft = sizeof buffer;
            std::size_t r = iconv(cd_, &src, &inLeft, &dst, &dstLeft);
            out.append(buffer, static_cast<std::size_t>(dst - buffer));
            in = src;
            if (r != static_cast<std::size_t>(-1)) break;
            if (errno == E2BIG) continue;
            // EILSEQ (invalid or unconvertible) or EINVAL (incomplete sequence at the end).
            std::size_t pass = std::min(inLeft, onBad(in, inLeft, out));
            in += pass;
            inLeft -= pass;
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
    }

private:
    iconv_t cd_;
};

// Bytes of the UTF-8 character at `in` (at most `left`): the lead byte and the continuation bytes
// that follow it, so that a broken sequence never swallows the next character.
std::size_t utf8CharLength(const char* in, std::size_t left) {
    auto lead = static_cast<unsigned char>(in[0]);
    std::size_t expected = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
    std::size_t n = 1;
    while (n < expected && n < left && (static_cast<unsigned char>(in[n]) & 0xC0) == 0x80) ++n;
    return n;
}

}  // namespace
#endif

std::span<const std::uint8_t> untilZero(std::span<const std::uint8_t> bytes) {
    auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes.first(static_cast<std::size_t>(zero - bytes.begin()));
}

#ifdef __EMSCRIPTEN__

std::string gbkToUtf8(std::span<const std::uint8_t> bytes) { return cp936::toUtf8(untilZero(bytes)); }

std::vector<std::uint8_t> utf8ToGbk(std::string_view text) {
    std::string out = cp936::fromUtf8(text);
    return std::vector<std::uint8_t>(out.begin(), out.end());
}

#else

std::string gbkToUtf8(std::span<const std::uint8_t> bytes) {
    auto text = untilZero(bytes);
    std::string out;
    if (text.empty()) return out;
    out.reserve(text.size() * 3 / 2);
    Converter conv("UTF-8", kGbk);
    if (!conv.ok()) {
        // No GBK converter: keep ASCII, mark everything else.
        for (auto b : text) out += b < 0x80 ? std::string(1, static_cast<char>(b)) : std::string("\xEF\xBF\xBD");
        return out;
    }
    conv.run(reinterpret_cast<const char*>(text.data()), text.size(), out, [](const char*, std::size_t, std::string& o) {
        o += "\xEF\xBF\xBD";  // U+FFFD
        return std::size_t{1};
    });
    return out;
}

std::vector<std::uint8_t> utf8ToGbk(std::string_view text) {
    std::string out;
    Converter conv(kGbk, "UTF-8");
    if (!conv.ok()) {
        for (std::size_t i = 0; i < text.size(); i += utf8CharLength(text.data() + i, text.size() - i))
            out += static_cast<unsigned char>(text[i]) < 0x80 ? text[i] : '?';
    } else {
        conv.run(text.data(), text.size(), out, [](const char* in, std::size_t left, std::string& o) {
            o += '?';
            return utf8CharLength(in, left);
        });
    }
    return std::vector<std::uint8_t>(out.begin(), out.end());
}

#endif

std::string quotedFileText(std::string_view bytes, std::size_t maxBytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::size_t shown = std::min(bytes.size(), maxBytes);
    std::string out = "\"";
    for (std::size_t i = 0; i < shown; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
        } else if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
        } else {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    out += '"';
    if (shown < bytes.size()) out += "...";
    return out;
}

}  // namespace sr
