/*
 * Escapes text for JSON and writes indented JSON to a stream, one call per bracket, key or value.
 * Commas and line breaks come from separate(), which works from two pieces of state: first_, a
 * stack with an entry per open object or array that is true while it is empty, and afterKey_, set
 * between a key and its value. Calls must nest properly, since closing reads the top of the stack
 * untested.
 */
#include "app/cli_json.h"

#include <cstdio>

namespace sr::cli {

std::string jsonEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

void JsonWriter::newline() {
    out_ << '\n';
    for (std::size_t i = 0; i < first_.size(); ++i) out_ << "  ";
}

void JsonWriter::separate() {
    // A value stays on the line of its key, which has already placed the comma.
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
    bool empty = first_.back();
    // Popped before newline(), so the closing bracket is indented like the line that opened it.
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

JsonWriter& JsonWriter::inlineArray(const std::vector<std::int64_t>& numbers) {
    separate();
    out_ << '[';
    for (std::size_t i = 0; i < numbers.size(); ++i) out_ << (i ? ", " : "") << numbers[i];
    out_ << ']';
    return *this;
}

}  // namespace sr::cli
