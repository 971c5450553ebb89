#pragma once
// The report of a many-recording export: `OUTDIR/screenreel-export.jsonl`, one JSON line per
// recording and run, appended to by every run (and by every `--job` on every machine). The last
// line of a source says where it stands; a run skips a source whose last line is `done` (or
// `skipped`, which repeats it) for the same size, modification time, trailer hash and options,
// with its video still there.
//
// Lines are appended with O_APPEND in one write() each, under an exclusive flock() on the report:
// processes on one machine, or on several that share the folder, never interleave or overwrite
// each other's lines, and a line once written is never rewritten. A single file keeps the report
// where the user looks for it, with nothing to merge afterwards.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/result.h"

namespace sr::cli {

// What identifies a source's contents for resuming: size, modification time and a SHA-256 of its
// last 64 KiB (the trailer, the section table and the last section's settings); and its inode and
// change time, which no one can set back by hand as `touch -d` sets the modification time, so a
// file rewritten in the middle with its old modification time restored is converted again. Lines
// written before inode and change time were kept have none and match nothing: their sources are
// converted once more.
struct SourceFingerprint {
    std::int64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::string trailerHash;
    std::int64_t inode = 0;
    std::int64_t ctimeNs = 0;
    bool operator==(const SourceFingerprint&) const = default;
};

// The fingerprint of the open regular file `fd`; `name` (bytes) for messages.
Result<SourceFingerprint> fingerprintOf(int fd, const std::string& name);

// Sources and outputs are the file system's bytes (see cli_batch_json.h for their JSON form).
struct ReportLine {
    std::string source;
    std::string output;
    std::int32_t sections = 0;
    std::int64_t frames = 0;
    double durationSeconds = 0;
    std::int64_t bytes = 0;  // the video's size
    double seconds = 0;      // time taken
    std::string status;      // done, skipped, failed, protected
    std::string error;  // UTF-8, at most about kMaxReportError bytes
    std::optional<SourceFingerprint> fingerprint;
    std::string options;  // the export's options as one text
};

// The most of a failure's text a report line keeps: a recording with a hundred thousand broken
// blocks must not make a line of megabytes.
inline constexpr std::size_t kMaxReportError = 4096;

// `text` cut to at most `limit` bytes (at a character boundary) with "... (N more bytes)" after.
std::string cappedText(std::string text, std::size_t limit);

std::string reportJson(const ReportLine& line);
std::optional<ReportLine> parseReportLine(const std::string& json);

// The last line of each source in the report (none when there is no report yet); with `source`,
// only that source's. A job run by itself reads the report for its one source: lines that cannot
// name it are passed over without being parsed, so that each of tens of thousands of jobs costs a
// scan of the report, not a parse of it.
std::map<std::string, ReportLine> readReport(const std::string& path, const std::string& source = {});

// Appends one line (see above); the error names the report.
Result<void> appendReport(const std::string& path, const ReportLine& line);

}  // namespace sr::cli
