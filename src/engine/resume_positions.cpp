/*
 * Turns the stored text of left-off positions into a list and back, and keeps that list bounded.
 * parse checks each line and builds the entries, and text writes them in the form parse accepts.
 * The order of entries_ is the only record of recency: remember inserts at the front, so a lookup
 * that stops at its first match returns the latest. An identity and section pair occurs at most
 * once, since parse skips repeats and remember removes the old entry first.
 */
#include "engine/resume_positions.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>

namespace sr::engine {

namespace {

// The stored text: this first line, then one line per section left partway, most recent first:
// identity, section, frame and milliseconds, separated by tabs.
constexpr std::string_view kHeader = "screenreel-positions 1";
// An identity is made of digits, lower-case hexadecimal and dashes; anything else in its place
// is not a line this code wrote.
constexpr std::size_t kMaxIdentityLength = 128;

bool plausibleIdentity(std::string_view s) {
    if (s.empty() || s.size() > kMaxIdentityLength) return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
    });
}

// The whole field has to be a number that fits T: "12x" leaves characters over, an overflow sets
// the error, and "-5" converts but fails the sign test. Since out may already be changed on
// failure, the caller has to discard it.
template <class T>
bool number(std::string_view s, T& out) {
    if (s.empty()) return false;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), out);
    return error == std::errc() && end == s.data() + s.size() && out >= 0;
}

// Empty parts are kept, so two tabs in a row still count as a field, and an empty input gives one
// empty part. The views point into the caller's text.
std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = s.find(separator);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

}  // namespace

// Both comparisons are strict, so a section of 60 000 ms or less has no position that qualifies.
bool worthResuming(std::int64_t positionMs, std::int64_t durationMs) {
    return positionMs > kResumeMarginMs && durationMs - positionMs > kResumeMarginMs;
}

// Part seconds are cut off and negative times count as 0: 3 723 999 ms gives 3723 s, shown as
// 1:02:03.
std::string clockText(std::int64_t ms) {
    const std::int64_t seconds = std::max<std::int64_t>(ms, 0) / 1000;
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

ResumePositions ResumePositions::parse(std::string_view text) {
    ResumePositions positions;
    std::vector<std::string_view> lines = split(text, '\n');
    if (lines.empty() || lines.front() != kHeader) return positions;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string_view> fields = split(lines[i], '\t');
        Entry e;
        if (fields.size() != 4 || !plausibleIdentity(fields[0]) || !number(fields[1], e.point.section) ||
            !number(fields[2], e.point.frame) || !number(fields[3], e.point.ms))
            continue;
        e.identity = std::string(fields[0]);
        // A section seen twice: the first (most recent) holds.
        if (positions.find(e.identity, e.point.section)) continue;
        positions.entries_.push_back(std::move(e));
    }
    positions.keepMostRecent();
    return positions;
}

std::string ResumePositions::text() const {
    std::string out(kHeader);
    for (const Entry& e : entries_) {
        out += '\n';
        out += e.identity;
        out += '\t' + std::to_string(e.point.section) + '\t' + std::to_string(e.point.frame) + '\t' +
               std::to_string(e.point.ms);
    }
    return out;
}

std::optional<ResumePoint> ResumePositions::find(std::string_view identity, std::int32_t section) const {
    for (const Entry& e : entries_)
        if (e.identity == identity && e.point.section == section) return e.point;
    return std::nullopt;
}

std::optional<ResumePoint> ResumePositions::findLatest(std::string_view identity) const {
    for (const Entry& e : entries_)
        if (e.identity == identity) return e.point;
    return std::nullopt;
}

void ResumePositions::remember(std::string_view identity, const ResumePoint& point, std::int64_t durationMs) {
    if (!plausibleIdentity(identity) || point.section < 0 || point.frame < 0) return;
    // Forgetting comes before the margin test, so a position too near either end still clears the
    // older one. A negative ms needs no check above, as worthResuming turns it away.
    forget(identity, point.section);
    if (!worthResuming(point.ms, durationMs)) return;
    entries_.insert(entries_.begin(), Entry{std::string(identity), point});
    keepMostRecent();
}

std::size_t ResumePositions::recordingCount() const {
    std::set<std::string_view> seen;
    for (const Entry& e : entries_) seen.insert(e.identity);
    return seen.size();
}

void ResumePositions::forget(std::string_view identity, std::int32_t section) {
    std::erase_if(entries_, [&](const Entry& e) { return e.identity == identity && e.point.section == section; });
}

void ResumePositions::keepMostRecent() {
    // Counted by recording: the sections of one presentation go together.
    std::set<std::string> kept;
    std::vector<Entry> recent;
    for (Entry& e : entries_) {
        if (!kept.contains(e.identity)) {
            // Skips rather than stops: a later entry may be another section of a recording already
            // kept.
            if (kept.size() == kRememberedRecordings) continue;
            kept.insert(e.identity);
        }
        // The move may empty the entry's identity, which is why kept holds copies and not views.
        recent.push_back(std::move(e));
    }
    entries_ = std::move(recent);
}

}  // namespace sr::engine
