#include "app/cli_batch_names.h"

#include <cstdio>
#include <optional>
#include <span>

#include "base/utf8_text.h"
#include "container/text_encoding.h"

namespace sr::cli {

namespace {

// The GBK reading of `bytes`, or nothing when a byte of them does not belong to a GBK character
// (the decoder's U+FFFD, which no GBK character maps to) or a zero byte stops it.
std::optional<std::string> gbkReading(std::string_view bytes) {
    if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
    std::string text = gbkToUtf8(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (text.find("\xEF\xBF\xBD") != std::string::npos) return std::nullopt;
    return text;
}

}  // namespace

bool isUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Char c = decodeUtf8(bytes.substr(i));
        if (c.length == 0) return false;
        i += c.length;
    }
    return true;
}

std::string shownName(std::string_view bytes) {
    if (isUtf8(bytes)) return shownText(bytes);
    if (auto gbk = gbkReading(bytes)) return shownText(*gbk);
    return shownText(bytes);
}

std::string outputSpelling(std::string_view bytes) {
    if (isUtf8(bytes)) return std::string(bytes);
    if (auto gbk = gbkReading(bytes)) return *gbk;
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Char c = decodeUtf8(bytes.substr(i));
        if (c.length == 0) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(bytes[i]));
            out += buf;
            ++i;
        } else {
            out.append(bytes.substr(i, c.length));
            i += c.length;
        }
    }
    return out;
}

}  // namespace sr::cli
