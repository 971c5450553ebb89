#pragma once
// A minimal streaming JSON writer, for `info --json` and the browser player's answers: objects,
// arrays, strings (UTF-8, escaped), integers and booleans, indented two spaces.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <initializer_list>
#include <utility>
#include <vector>

namespace sr {

class JsonWriter {
public:
    explicit JsonWriter(std::ostream& out) : out_(out) {}

    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);
    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(std::int64_t number);
    JsonWriter& value(bool flag);
    // An object of numbers on one line, e.g. {"frame": 79, "x": 644}.
    JsonWriter& inlineObject(std::initializer_list<std::pair<std::string_view, std::int64_t>> fields);

    template <class T>
    JsonWriter& field(std::string_view name, const T& v) {
        key(name);
        if constexpr (std::is_same_v<T, bool>) return value(v);
        else if constexpr (std::is_integral_v<T>) return value(static_cast<std::int64_t>(v));
        else return value(v);
    }

private:
    void separate();
    void newline();
    std::ostream& out_;
    std::vector<bool> first_;  // per open container: no element written yet
    bool afterKey_ = false;
};

std::string jsonEscape(std::string_view text);

}  // namespace sr
