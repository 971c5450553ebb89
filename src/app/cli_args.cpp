/*
 * Sorts command-line words into positional words, flags and valued options, and separately checks
 * number texts against a range. parseArgs fills `out` in one pass and stops at the first error, so
 * after a failure `out` still holds what came before. A repeated valued option keeps its last
 * value.
 */
#include "app/cli_args.h"

#include <charconv>

namespace sr::cli {

std::optional<std::string> ParsedArgs::value(const std::string& option) const {
    auto it = values.find(option);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

bool parseArgs(const std::vector<std::string>& args, const std::set<std::string>& valued,
               const std::set<std::string>& flags, ParsedArgs& out, std::string& error) {
    bool onlyPositional = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" is a positional word, while "-5" is looked up as an option.
        if (onlyPositional || a.size() < 2 || a[0] != '-') {
            out.positional.push_back(a);
            continue;
        }
        if (a == "--") {
            onlyPositional = true;
            continue;
        }
        std::string name = a, inlineValue;
        bool hasInline = false;
        // Only "--" options split, at the first "=": "--a=b=c" gives the value "b=c".
        if (auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            inlineValue = a.substr(eq + 1);
            hasInline = true;
        }
        if (valued.count(name)) {
            if (hasInline) {
                out.values[name] = inlineValue;
            } else if (i + 1 < args.size()) {
                // Takes the next word whatever it looks like, even "--".
                out.values[name] = args[++i];
            } else {
                error = "option " + name + " needs a value";
                return false;
            }
        } else if (flags.count(name) && !hasInline) {
            out.flags.insert(name);
        } else {
            error = "unknown option " + a;
            return false;
        }
    }
    return true;
}

bool parseInt(const std::string& text, std::int64_t min, std::int64_t max, std::int64_t& out) {
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character outside the number, so the end check is what refuses
    // "12x". `out` stays untouched on failure.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return false;
    if (v < min || v > max) return false;
    out = v;
    return true;
}

}  // namespace sr::cli
