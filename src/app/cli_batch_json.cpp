/*
 * Turns a line of JSON into a map of typed fields and builds such lines back, keeping file names
 * byte for byte in both directions. Reading goes through parseJsonObject first; the field getters
 * then look up its map and check the kind, so a missing or mistyped field gives nullopt or 0
 * instead of an exception. Writing appends to one growing buffer through JsonLine::key, and name
 * and nameField are the two halves of the base64 convention, so they must change together.
 */
#include "app/cli_batch_json.h"

#include <QByteArray>
#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

#include "app/cli_batch_names.h"
#include "base/json_writer.h"

namespace sr::cli {

std::optional<std::map<std::string, JsonField>> parseJsonObject(std::string_view line) {
    // Job lines come from elsewhere: nlohmann's parser is iterative (no depth can exhaust the stack)
    // and refuses strings that are not UTF-8 or escapes of lone surrogates.
    const nlohmann::json doc = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
    // With exceptions off, a syntax error comes back as a discarded value, which has to be ruled
    // out before the fields are walked.
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    std::map<std::string, JsonField> fields;
    for (const auto& [key, value] : doc.items()) {
        JsonField field;
        if (value.is_string()) {
            field.kind = JsonField::Kind::String;
            field.text = value.get<std::string>();
        } else if (value.is_number()) {
            field.kind = JsonField::Kind::Number;
            // The number is written out again from its parsed value: 1e2 becomes "100.0", which
            // integerField must still read as 100.
            field.text = value.dump();
        } else if (value.is_boolean()) {
            field.kind = JsonField::Kind::Bool;
            field.flag = value.get<bool>();
        } else if (value.is_null()) {
            field.kind = JsonField::Kind::Null;
        } else if (value.is_array() &&
                   std::all_of(value.begin(), value.end(), [](const nlohmann::json& item) { return item.is_string(); })) {
            // An empty array lands here too, since all_of holds for no items, so a job with no
            // options keeps a valid list.
            field.kind = JsonField::Kind::StringArray;
            for (const auto& item : value) field.strings.push_back(item.get<std::string>());
        } else {
            field.kind = JsonField::Kind::Other;
        }
        fields[key] = std::move(field);
    }
    return fields;
}

void JsonLine::key(std::string_view k) {
    // The buffer starts as "{", so a size above 1 means a field is already there and needs a comma
    // after it.
    if (body_.size() > 1) body_ += ',';
    body_ += '"';
    body_ += jsonEscape(k);
    body_ += "\":";
}

JsonLine& JsonLine::text(std::string_view k, std::string_view utf8) {
    key(k);
    body_ += '"';
    body_ += jsonEscape(utf8);
    body_ += '"';
    return *this;
}

JsonLine& JsonLine::name(std::string_view k, std::string_view bytes) {
    if (isUtf8(bytes)) return text(k, bytes);
    text(k, shownName(bytes));
    const QByteArray b64 = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64();
    return text(std::string(k) + "_b64", std::string_view(b64.constData(), static_cast<std::size_t>(b64.size())));
}

JsonLine& JsonLine::number(std::string_view k, std::int64_t n) {
    key(k);
    body_ += std::to_string(n);
    return *this;
}

JsonLine& JsonLine::number(std::string_view k, double n) {
    key(k);
    char buf[32];
    // to_chars ignores the locale and gives the shortest digits that read back to the same double,
    // which fit the 32 bytes.
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    body_.append(buf, r.ptr);
    return *this;
}

JsonLine& JsonLine::texts(std::string_view k, const std::vector<std::string>& utf8) {
    key(k);
    body_ += '[';
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (i) body_ += ',';
        body_ += '"';
        body_ += jsonEscape(utf8[i]);
        body_ += '"';
    }
    body_ += ']';
    return *this;
}

std::optional<std::string> textField(const std::map<std::string, JsonField>& fields, const std::string& key) {
    const auto it = fields.find(key);
    if (it == fields.end() || it->second.kind != JsonField::Kind::String) return std::nullopt;
    return it->second.text;
}

std::optional<std::string> nameField(const std::map<std::string, JsonField>& fields, const std::string& key) {
    if (const auto b64 = textField(fields, key + "_b64")) {
        const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(*b64),
                                                           QByteArray::AbortOnBase64DecodingErrors);
        // Broken base64 ends the lookup: the plain key then holds only the shown spelling, which
        // could name a different file.
        if (!decoded) return std::nullopt;
        return decoded.decoded.toStdString();
    }
    return textField(fields, key);
}

std::int64_t integerField(const std::map<std::string, JsonField>& fields, const std::string& key) {
    const auto it = fields.find(key);
    if (it == fields.end()) return 0;
    // Numbers beyond a double's exact range were written as strings.
    if (it->second.kind != JsonField::Kind::Number && it->second.kind != JsonField::Kind::String) return 0;
    const std::string& t = it->second.text;
    std::int64_t n = 0;
    // The end pointer must reach the end of the text: "100.0" stops at the dot and goes on to the
    // double reading.
    if (std::from_chars(t.data(), t.data() + t.size(), n).ptr == t.data() + t.size()) return n;
    double d = 0;
    // The bounds lie just inside the 64-bit range, because casting a double beyond it is
    // undefined; a fraction is cut off, so 2.5 gives 2.
    if (std::from_chars(t.data(), t.data() + t.size(), d).ptr == t.data() + t.size() && d > -9.2e18 && d < 9.2e18)
        return static_cast<std::int64_t>(d);
    return 0;
}

double numberField(const std::map<std::string, JsonField>& fields, const std::string& key) {
    const auto it = fields.find(key);
    if (it == fields.end() || it->second.kind != JsonField::Kind::Number) return 0;
    double d = 0;
    std::from_chars(it->second.text.data(), it->second.text.data() + it->second.text.size(), d);
    return d;
}

}  // namespace sr::cli
