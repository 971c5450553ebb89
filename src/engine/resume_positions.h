#pragma once
// Where each recording was left, so that opening it again can offer to continue there. One rule
// for both front ends: the desktop keeps the text in its settings file, the page in localStorage;
// both hand it here to read and get it back to keep.
//
// A recording is known by its identity (its size and a hash of its last bytes, see
// platform/recording_identity.h), not by its path: a lesson renamed or moved is still known.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sr::engine {

// Less than this far into a recording, or this close to its end, is not worth continuing from:
// the recording starts from the beginning as it always did.
inline constexpr std::int64_t kResumeMarginMs = 30'000;
// How many recordings are remembered; the least recently left goes first.
inline constexpr std::size_t kRememberedRecordings = 500;
// How long the offer to continue waits for an answer before playing from the start.
inline constexpr std::int64_t kResumeOfferMs = 8'000;

// Whether a position `positionMs` into a section of `durationMs` is worth offering to continue from.
bool worthResuming(std::int64_t positionMs, std::int64_t durationMs);

// "23:10", or "1:02:03" past an hour: the time the offer to continue shows, and the contact
// sheet's labels.
std::string clockText(std::int64_t ms);

struct ResumePoint {
    std::int32_t section = 0;  // from 0
    std::int32_t frame = 0;    // from 0: the frame to show first
    std::int64_t ms = 0;       // its time, for the offer's text
    bool operator==(const ResumePoint&) const = default;
};

class ResumePositions {
public:
    // Reads what `text()` wrote. Anything else (damaged, cut short, from a newer version, from
    // someone's editor) is read as far as its lines make sense and the rest dropped: a bad store
    // never stops a recording from playing, and the next `text()` rewrites it clean.
    static ResumePositions parse(std::string_view text);
    std::string text() const;

    // Where `identity`'s section was left, if it is remembered.
    std::optional<ResumePoint> find(std::string_view identity, std::int32_t section) const;

    // Where `identity` was last left, in whichever section.
    std::optional<ResumePoint> findLatest(std::string_view identity) const;

    // Keeps where `identity` was left: at `point`, in a section of `durationMs`. A position not
    // worth continuing from (near the start or the end) forgets the section instead, so that a
    // lesson watched to its end starts at the beginning next time.
    void remember(std::string_view identity, const ResumePoint& point, std::int64_t durationMs);

    std::size_t recordingCount() const;

private:
    struct Entry {
        std::string identity;
        ResumePoint point;
    };
    void forget(std::string_view identity, std::int32_t section);
    void keepMostRecent();
    std::vector<Entry> entries_;  // most recently left first
};

}  // namespace sr::engine
