#pragma once
// A small argument reader for the subcommands: positional words and --options, some with a value.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sr::cli {

struct ParsedArgs {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;  // options that take a value
    std::set<std::string> flags;                // options without one

    bool has(const std::string& flag) const { return flags.count(flag) != 0; }
    std::optional<std::string> value(const std::string& option) const;
};

// Fails with a usage message for an unknown option or a missing value. `valued` lists the options
// that take a value ("-o", "--section", ...); `flags` those that do not.
bool parseArgs(const std::vector<std::string>& args, const std::set<std::string>& valued,
               const std::set<std::string>& flags, ParsedArgs& out, std::string& error);

// A whole decimal number in [min, max]; false otherwise.
bool parseInt(const std::string& text, std::int64_t min, std::int64_t max, std::int64_t& out);

}  // namespace sr::cli
