#include "app/cli_batch_json.h"

#include <QByteArray>
#include <charconv>
#include <cstdio>

#include "app/cli_batch_names.h"
#include "base/json_writer.h"

namespace sr::cli {

namespace {

// A recursive-descent reader over one line. Depth is bounded so that a hostile job line of
// nested brackets cannot exhaust the stack.
class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    std::optional<std::map<std::string, JsonField>> object() {
        std::map<std::string, JsonField> fields;
        space();
        if (!take('{')) return std::nullopt;
        space();
        if (take('}')) return end() ? std::optional(fields) : std::nullopt;
        for (;;) {
            space();
            std::string key;
            if (!string(key)) return std::nullopt;
            space();
            if (!take(':')) return std::nullopt;
            space();
            JsonField field;
            if (!value(field, 0)) return std::nullopt;
            fields[key] = std::move(field);
            space();
            if (take(',')) continue;
            if (take('}')) break;
            return std::nullopt;
        }
        return end() ? std::optional(fields) : std::nullopt;
    }

private:
    static constexpr int kMaxDepth = 32;

    bool end() {
        space();
        return i_ == s_.size();
    }
    void space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
    }
    bool take(char c) {
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool literal(std::string_view word) {
        if (s_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }
    static void appendUtf8(std::string& out, char32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    bool hex4(char32_t& v) {
        if (i_ + 4 > s_.size()) return false;
        unsigned n = 0;
        if (std::from_chars(s_.data() + i_, s_.data() + i_ + 4, n, 16).ptr != s_.data() + i_ + 4) return false;
        i_ += 4;
        v = n;
        return true;
    }
    // A string's bytes: raw bytes are taken as they stand (an old line, or a careless writer, may
    // hold bytes that are not UTF-8; they are the name's bytes all the same).
    bool string(std::string& out) {
        if (!take('"')) return false;
        while (i_ < s_.size()) {
            const char c = s_[i_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ >= s_.size()) return false;
            switch (s_[i_++]) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    char32_t c1 = 0;
                    if (!hex4(c1)) return false;
                    if (c1 >= 0xD800 && c1 < 0xDC00) {
                        char32_t c2 = 0;
                        if (!literal("\\u") || !hex4(c2) || c2 < 0xDC00 || c2 >= 0xE000) return false;
                        c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
                    } else if (c1 >= 0xDC00 && c1 < 0xE000) {
                        return false;
                    }
                    appendUtf8(out, c1);
                    break;
                }
                default: return false;
            }
        }
        return false;
    }
    bool number(std::string& out) {
        const std::size_t start = i_;
        take('-');
        while (i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '.' || s_[i_] == 'e' ||
                                  s_[i_] == 'E' || s_[i_] == '+' || s_[i_] == '-'))
            ++i_;
        out = std::string(s_.substr(start, i_ - start));
        double check = 0;
        return !out.empty() && std::from_chars(out.data(), out.data() + out.size(), check).ptr == out.data() + out.size();
    }
    bool value(JsonField& field, int depth) {
        if (depth > kMaxDepth || i_ >= s_.size()) return false;
        const char c = s_[i_];
        if (c == '"') {
            field.kind = JsonField::Kind::String;
            return string(field.text);
        }
        if (c == 't' || c == 'f') {
            field.kind = JsonField::Kind::Bool;
            field.flag = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            field.kind = JsonField::Kind::Null;
            return literal("null");
        }
        if (c == '[') {
            ++i_;
            field.kind = JsonField::Kind::StringArray;
            space();
            if (take(']')) return true;
            for (;;) {
                space();
                JsonField item;
                if (!value(item, depth + 1)) return false;
                if (item.kind == JsonField::Kind::String) field.strings.push_back(std::move(item.text));
                else field.kind = JsonField::Kind::Other;
                space();
                if (take(',')) continue;
                return take(']');
            }
        }
        if (c == '{') {
            ++i_;
            field.kind = JsonField::Kind::Other;
            space();
            if (take('}')) return true;
            for (;;) {
                space();
                std::string key;
                JsonField item;
                if (!string(key)) return false;
                space();
                if (!take(':')) return false;
                space();
                if (!value(item, depth + 1)) return false;
                space();
                if (take(',')) continue;
                return take('}');
            }
        }
        field.kind = JsonField::Kind::Number;
        return number(field.text);
    }

    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

std::optional<std::map<std::string, JsonField>> parseJsonObject(std::string_view line) { return Reader(line).object(); }

void JsonLine::key(std::string_view k) {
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
    if (std::from_chars(t.data(), t.data() + t.size(), n).ptr == t.data() + t.size()) return n;
    double d = 0;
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
