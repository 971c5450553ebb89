/*
 * Turns the outcome of an export job into one line of JSON, appends it to a log shared between
 * processes, and reads that log back as the latest line per source. A fingerprint is taken from an
 * open descriptor and travels inside its line, to be compared with a fresh one later. Writing runs
 * from reportJson to appendReport; reading runs from readReport to parseReportLine. The two
 * directions share nothing but the field names, so a name changed on one side must change on the
 * other.
 */
#include "app/cli_batch_report.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "app/cli_batch_json.h"
#include "app/cli_batch_names.h"
#include "base/json_writer.h"
#include "platform/recording_identity.h"

namespace sr::cli {

namespace {

// A different length here changes the hash of files longer than the smaller of the two lengths, so
// fingerprints already in a report would stop matching them.
constexpr std::int64_t kHashedTail = platform::kIdentityTailBytes;

}  // namespace

// The limit bounds the text kept; the note about the rest comes on top of it. With limit 4,
// "abcéf" (6 bytes, é at 3 and 4) is cut at 3 and becomes "abc... (3 more bytes)".
std::string cappedText(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t cut = limit;
    // Never in the middle of a UTF-8 character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    // Counted before the resize, which would make the difference zero.
    const std::size_t more = text.size() - cut;
    text.resize(cut);
    return text + "... (" + std::to_string(more) + " more bytes)";
}

// Size and times come from one fstat taken ahead of the read. pread leaves the descriptor's offset
// alone, so the caller's own reading is not disturbed.
Result<SourceFingerprint> fingerprintOf(int fd, const std::string& name) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return makeError(shownName(name) + ": " + std::strerror(errno), ErrorKind::Io);
    const std::int64_t size = st.st_size;
    // A file no longer than kHashedTail is hashed whole, from offset 0; an empty one skips the
    // loop and gives the hash of no bytes.
    const std::int64_t count = std::min(size, kHashedTail);
    std::string tail(static_cast<std::size_t>(count), '\0');
    for (std::int64_t got = 0; got < count;) {
        const ssize_t n = ::pread(fd, tail.data() + got, static_cast<std::size_t>(count - got), size - count + got);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the end came before the size fstat gave. errno is not set then, hence the
        // fixed text.
        if (n <= 0)
            return makeError(shownName(name) + ": " + (n < 0 ? std::strerror(errno) : "the file became shorter"),
                             ErrorKind::Io);
        got += n;
    }
    auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
    // The values follow the member order of SourceFingerprint. Several are plain 64-bit integers,
    // so two of them swapped would still compile.
    return SourceFingerprint{size, ns(st.st_mtim),
                             platform::sha256Hex({reinterpret_cast<const std::uint8_t*>(tail.data()), tail.size()}),
                             static_cast<std::int64_t>(st.st_ino), ns(st.st_ctim)};
}

std::string reportJson(const ReportLine& line) {
    JsonLine o;
    o.name("source", line.source);
    o.name("output", line.output);
    o.number("sections", static_cast<std::int64_t>(line.sections));
    o.number("frames", line.frames);
    o.number("duration", line.durationSeconds);
    o.number("bytes", line.bytes);
    o.number("seconds", line.seconds);
    o.text("status", line.status);
    o.text("error", cappedText(line.error, kMaxReportError));
    // The five fields are written together or left out together: parseReportLine takes
    // trailer_sha256 as the sign that the others are there.
    if (line.fingerprint) {
        o.number("source_size", line.fingerprint->size);
        // Beyond a double's exact range: as texts.
        o.text("source_mtime_ns", std::to_string(line.fingerprint->mtimeNs));
        o.text("trailer_sha256", line.fingerprint->trailerHash);
        o.text("source_inode", std::to_string(line.fingerprint->inode));
        o.text("source_ctime_ns", std::to_string(line.fingerprint->ctimeNs));
    }
    o.text("options", line.options);
    return o.str();
}

// Source and status are required; a missing output, error or options becomes an empty text.
std::optional<ReportLine> parseReportLine(const std::string& json) {
    const auto o = parseJsonObject(json);
    if (!o) return std::nullopt;
    auto source = nameField(*o, "source");
    auto status = textField(*o, "status");
    if (!source || !status) return std::nullopt;
    ReportLine line;
    line.source = std::move(*source);
    line.output = nameField(*o, "output").value_or("");
    line.sections = static_cast<std::int32_t>(integerField(*o, "sections"));
    line.frames = integerField(*o, "frames");
    line.durationSeconds = numberField(*o, "duration");
    line.bytes = integerField(*o, "bytes");
    line.seconds = numberField(*o, "seconds");
    line.status = std::move(*status);
    line.error = textField(*o, "error").value_or("");
    line.options = textField(*o, "options").value_or("");
    if (auto hash = textField(*o, "trailer_sha256")) {
        SourceFingerprint f;
        f.size = integerField(*o, "source_size");
        f.mtimeNs = integerField(*o, "source_mtime_ns");
        f.trailerHash = *hash;
        f.inode = integerField(*o, "source_inode");
        f.ctimeNs = integerField(*o, "source_ctime_ns");
        line.fingerprint = f;
    }
    return line;
}

std::map<std::string, ReportLine> readReport(const std::string& path, const std::string& source) {
    // What the source's line holds for sure: its bytes as they stand in the JSON (JSON escapes
    // only quotes, backslashes and controls, so UTF-8 without them appears as it is), or
    // its base64 when it is no UTF-8. A line without it is passed over unparsed.
    std::string needle;
    // The needle is only a quick filter. It may also turn up in a line's output or error, so the
    // comparison after parsing decides. A source that JSON escaping changes leaves it empty, and
    // then every line is parsed.
    if (!source.empty()) {
        if (!isUtf8(source)) {
            const QByteArray b64 = QByteArray(source.data(), static_cast<qsizetype>(source.size())).toBase64();
            needle = "\"" + b64.toStdString() + "\"";
        } else if (jsonEscape(source) == source) {
            needle = source;
        }
    }
    std::map<std::string, ReportLine> last;
    std::ifstream in(path, std::ios::binary);
    std::string text;
    while (std::getline(in, text)) {
        if (!needle.empty() && text.find(needle) == std::string::npos) continue;
        // A line cut short (the disk filled up while it was written) is not a line.
        auto line = parseReportLine(text);
        // Assignment replaces the entry of an earlier line, which is what makes the last line win.
        if (line && (source.empty() || line->source == source)) last[line->source] = std::move(*line);
    }
    return last;
}

Result<void> appendReport(const std::string& path, const ReportLine& line) {
    const std::string text = reportJson(line) + '\n';
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return makeError("cannot write the report " + path + ": " + std::strerror(errno), ErrorKind::Io);
    // A signal can interrupt the wait for another process's lock; the wait is then taken up again.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    // One write() for the line; a short one (a full disk) is finished off or reported.
    const char* p = text.data();
    std::size_t left = text.size();
    int failure = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = errno;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // Synced while the lock is still held, and skipped after a failed write so that the first
    // error is the one reported. It is kept in a variable because close() may change errno.
    if (!failure && ::fsync(fd) != 0) failure = errno;
    ::close(fd);  // also releases the lock
    if (failure) return makeError("cannot write the report " + path + ": " + std::strerror(failure), ErrorKind::Io);
    return {};
}

}  // namespace sr::cli
