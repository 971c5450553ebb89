#pragma once
// The one-line JSON of the archive export's report and job lists, read by nlohmann's JSON reader
// and written with the project's JSON escaping, never through Qt's strings:
// file names in them are the file system's bytes, and a QString would replace the bytes of a name
// that is not UTF-8 (a GBK name from a Windows machine) by U+FFFD, losing the name.
//
// A name goes into a line as `"key":"text"` when its bytes are valid UTF-8; otherwise as its shown
// spelling under `key` (for people reading the line) and its exact bytes in base64 under
// `key_b64`, which readers take in preference. Lines written before names were kept this way hold
// plain strings and read as they did.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sr::cli {

// One value of a flat JSON object: a string, a number (its text as written), true/false/null, or
// an array of strings. Nested objects and arrays of other values are read and kept as `Other`.
struct JsonField {
    enum class Kind { String, Number, Bool, Null, StringArray, Other };
    Kind kind = Kind::Null;
    std::string text;                  // String: the decoded bytes; Number: as written
    bool flag = false;                 // Bool
    std::vector<std::string> strings;  // StringArray
};

// The fields of one JSON object; nullopt when `line` is not exactly one object (trailing spaces
// allowed), e.g. a line cut short.
std::optional<std::map<std::string, JsonField>> parseJsonObject(std::string_view line);

// Builds one line of compact JSON, fields in the order they are added.
class JsonLine {
public:
    JsonLine& text(std::string_view key, std::string_view utf8);
    // A file name: see above.
    JsonLine& name(std::string_view key, std::string_view bytes);
    JsonLine& number(std::string_view key, std::int64_t n);
    JsonLine& number(std::string_view key, double n);
    JsonLine& texts(std::string_view key, const std::vector<std::string>& utf8);
    std::string str() const { return body_ + "}"; }

private:
    void key(std::string_view k);
    std::string body_ = "{";
};

// The name under `key` as JsonLine::name wrote it (or a plain string); nullopt when missing, not a
// string, or its base64 is broken.
std::optional<std::string> nameField(const std::map<std::string, JsonField>& fields, const std::string& key);
std::optional<std::string> textField(const std::map<std::string, JsonField>& fields, const std::string& key);
std::int64_t integerField(const std::map<std::string, JsonField>& fields, const std::string& key);
double numberField(const std::map<std::string, JsonField>& fields, const std::string& key);

}  // namespace sr::cli
