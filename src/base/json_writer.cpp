/*
 * Writes indented JSON to a stream as the calls arrive, holding back no text. Elements pass
 * through separate(), which picks the comma and line break from first_, a stack with one flag per
 * open container. The begin calls push a flag and the end calls pop it, so they must pair up. The
 * caller keeps the order valid: nothing here checks that a key is followed by one value.
 */
#include "base/json_writer.h"

#include <cstdio>

#include "base/utf8_text.h"

namespace sr {

std::string jsonEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < text.size();) {
        const Utf8Char c = decodeUtf8(text.substr(i));
        if (c.length == 0) {
            out += "\\ufffd";  // a byte that is not UTF-8: the replacement character
            ++i;
            continue;
        }
        switch (c.codePoint) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Control characters (C0, DEL, C1) escaped, so that the JSON shown on a terminal
                // cannot act on it either.
                if (c.codePoint < 0x20 || (c.codePoint >= 0x7F && c.codePoint <= 0x9F)) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c.codePoint));
                    out += buf;
                } else {
                    out.append(text.substr(i, c.length));
                }
        }
        i += c.length;
    }
    return out;
}

void JsonWriter::newline() {
    out_ << '\n';
    for (std::size_t i = 0; i < first_.size(); ++i) out_ << "  ";
}

// After a key the comma and indentation are already out, so a value only clears afterKey_. Outside
// any container nothing is written.
void JsonWriter::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (first_.empty()) return;
    if (!first_.back()) out_ << ',';
    first_.back() = false;
    newline();
}

JsonWriter& JsonWriter::beginObject() {
    separate();
    out_ << '{';
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    // Needs an open container, since back() on an empty vector is undefined. Popping before
    // newline() puts the brace at the outer depth; an empty object stays {}.
    bool empty = first_.back();
    first_.pop_back();
    if (!empty) newline();
    out_ << '}';
    if (first_.empty()) out_ << '\n';
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    separate();
    out_ << '[';
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    bool empty = first_.back();
    first_.pop_back();
    if (!empty) newline();
    out_ << ']';
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    separate();
    out_ << '"' << jsonEscape(name) << "\": ";
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
    separate();
    out_ << '"' << jsonEscape(text) << '"';
    return *this;
}

JsonWriter& JsonWriter::value(std::int64_t number) {
    separate();
    out_ << number;
    return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
    separate();
    out_ << (flag ? "true" : "false");
    return *this;
}

JsonWriter& JsonWriter::inlineObject(std::initializer_list<std::pair<std::string_view, std::int64_t>> fields) {
    separate();
    out_ << '{';
    // The fields bypass separate() and first_, which is what keeps them on one line.
    bool first = true;
    for (const auto& [name, number] : fields) {
        out_ << (first ? "" : ", ") << '"' << jsonEscape(name) << "\": " << number;
        first = false;
    }
    out_ << '}';
    return *this;
}

}  // namespace sr
