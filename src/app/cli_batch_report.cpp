#include "app/cli_batch_report.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "container/byte_source.h"

namespace sr::cli {

namespace {

constexpr std::int64_t kHashedTail = 64 * 1024;

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QJsonValue& v) { return v.toString().toStdString(); }

}  // namespace

Result<SourceFingerprint> fingerprintOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return makeError(path + ": " + std::strerror(errno), ErrorKind::Io);
    auto source = FileSource::open(path);
    if (!source) return source.error();
    const std::int64_t size = (*source)->size();
    const std::int64_t count = std::min(size, kHashedTail);
    auto tail = (*source)->readBytes(size - count, count);
    if (!tail) return tail.error();
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(tail->data()), static_cast<qsizetype>(tail->size())),
        QCryptographicHash::Sha256);
    return SourceFingerprint{size, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                             digest.toHex().toStdString()};
}

std::string reportJson(const ReportLine& line) {
    QJsonObject o;
    o["source"] = q(line.source);
    o["output"] = q(line.output);
    o["sections"] = line.sections;
    o["frames"] = static_cast<qint64>(line.frames);
    o["duration"] = line.durationSeconds;
    o["bytes"] = static_cast<qint64>(line.bytes);
    o["seconds"] = line.seconds;
    o["status"] = q(line.status);
    o["error"] = q(line.error);
    if (line.fingerprint) {
        o["source_size"] = static_cast<qint64>(line.fingerprint->size);
        o["source_mtime_ns"] = q(std::to_string(line.fingerprint->mtimeNs));  // beyond a double's exact range
        o["trailer_sha256"] = q(line.fingerprint->trailerHash);
    }
    o["options"] = q(line.options);
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<ReportLine> parseReportLine(const std::string& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    if (!o["source"].isString() || !o["status"].isString()) return std::nullopt;
    ReportLine line;
    line.source = s(o["source"]);
    line.output = s(o["output"]);
    line.sections = o["sections"].toInt();
    line.frames = o["frames"].toInteger();
    line.durationSeconds = o["duration"].toDouble();
    line.bytes = o["bytes"].toInteger();
    line.seconds = o["seconds"].toDouble();
    line.status = s(o["status"]);
    line.error = s(o["error"]);
    line.options = s(o["options"]);
    if (o["trailer_sha256"].isString()) {
        SourceFingerprint f;
        f.size = o["source_size"].toInteger();
        try {
            f.mtimeNs = std::stoll(s(o["source_mtime_ns"]));
        } catch (...) {
            return line;  // a line with no usable record: the source is converted again
        }
        f.trailerHash = s(o["trailer_sha256"]);
        line.fingerprint = f;
    }
    return line;
}

std::map<std::string, ReportLine> readReport(const std::string& path, const std::string& source) {
    // The source as it stands in a line: JSON escapes only quotes, backslashes and control
    // characters, so a path without them appears as it is.
    const bool plain = std::none_of(source.begin(), source.end(), [](char c) {
        return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
    });
    std::map<std::string, ReportLine> last;
    std::ifstream in(path, std::ios::binary);
    std::string text;
    while (std::getline(in, text)) {
        if (!source.empty() && plain && text.find(source) == std::string::npos) continue;
        // A line cut short (the disk filled up while it was written) is not a line.
        auto line = parseReportLine(text);
        if (line && (source.empty() || line->source == source)) last[line->source] = std::move(*line);
    }
    return last;
}

Result<void> appendReport(const std::string& path, const ReportLine& line) {
    const std::string text = reportJson(line) + '\n';
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return makeError("cannot write the report " + path + ": " + std::strerror(errno), ErrorKind::Io);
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
    if (!failure && ::fsync(fd) != 0) failure = errno;
    ::close(fd);  // also releases the lock
    if (failure) return makeError("cannot write the report " + path + ": " + std::strerror(failure), ErrorKind::Io);
    return {};
}

}  // namespace sr::cli
