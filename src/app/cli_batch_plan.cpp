// The jobs of a many-recording export: the folder walk, which files hold a recording, the output
// names, and the job lines of `--list` / `--job`.

#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <set>

#include "app/cli_batch.h"
#include "app/cli_batch_plan.h"
#include "container/player_file.h"
#include "container/section.h"

namespace sr::cli {

namespace fs = std::filesystem;

namespace {

// Device and inode: the same file or folder whatever the path's spelling.
using Identity = std::pair<dev_t, ino_t>;

std::optional<Identity> identity(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

struct Candidate {
    fs::path path;
    std::string relative;
};

}  // namespace

std::vector<std::string> batchOutputNames(const std::vector<std::string>& sources) {
    std::set<std::string> taken;
    std::vector<std::string> names;
    names.reserve(sources.size());
    for (const std::string& source : sources) {
        const fs::path rel(source);
        const fs::path folder = rel.parent_path();
        std::vector<std::string> tries{(folder / rel.stem()).string() + ".mp4", source + ".mp4"};
        std::string name;
        for (const std::string& t : tries)
            if (!taken.count(t)) {
                name = t;
                break;
            }
        for (int n = 2; name.empty(); ++n)
            if (const std::string t = source + "-" + std::to_string(n) + ".mp4"; !taken.count(t)) name = t;
        taken.insert(name);
        names.push_back(name);
    }
    return names;
}

std::optional<RecordingFacts> recordingFacts(const std::string& path, std::string& why) {
    auto opened = openPlayerFile(path);
    if (!opened && opened.error().kind == ErrorKind::Io) {
        why = opened.error().message;
        return std::nullopt;
    }
    auto recognised = opened ? recognisePlayerFile(*opened->source) : Result<ContainerInfo>(opened.error());
    if (!recognised) {
        why = notAPlayerFileText(path);
        return std::nullopt;
    }
    RecordingFacts facts;
    facts.sections = recognised->sectionCount;
    facts.isProtected = recognised->accessMode == AccessMode::Password;
    // The totals for the report and the progress line; a section whose header cannot be read adds
    // nothing here and makes the export itself fail with the reason.
    for (const SectionEntry& entry : recognised->sections) {
        auto layout = readSectionLayout(*opened->source, entry.range);
        if (!layout) continue;
        facts.frames += layout->header.frameCount;
        facts.durationMs += static_cast<std::int64_t>(layout->header.frameCount) * layout->header.framePeriod;
    }
    return facts;
}

bool planBatch(const std::vector<std::string>& inputs, const std::string& outdir,
               const std::vector<std::string>& options, BatchPlan& plan, std::string& error) {
    const fs::path out = fs::absolute(outdir).lexically_normal();
    const auto outIdentity = identity(out);
    // The output folder, wherever it lies inside an input, is never walked: its videos and
    // temporary files are not inputs.
    auto isOutputFolder = [&](const fs::path& p) {
        if (fs::absolute(p).lexically_normal() == out) return true;
        return outIdentity && identity(p) == outIdentity;
    };
    std::vector<Candidate> candidates;
    std::set<Identity> seen;
    for (const std::string& input : inputs) {
        const fs::path root = fs::absolute(input).lexically_normal();
        std::error_code ec;
        if (fs::is_directory(root, ec)) {
            if (isOutputFolder(root)) {
                error = input + " is the output folder; give the videos a folder of their own";
                return false;
            }
            std::vector<Candidate> found;
            fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
            if (ec) {
                error = input + ": " + ec.message();
                return false;
            }
            for (; it != end; it.increment(ec)) {
                if (ec) break;
                const fs::directory_entry& entry = *it;
                std::error_code kind;
                if (entry.is_directory(kind)) {
                    if (isOutputFolder(entry.path())) it.disable_recursion_pending();
                    continue;
                }
                if (entry.is_regular_file(kind))
                    found.push_back({entry.path(), entry.path().lexically_relative(root).string()});
            }
            if (ec) {
                error = input + ": " + ec.message();
                return false;
            }
            std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.relative < b.relative; });
            candidates.insert(candidates.end(), found.begin(), found.end());
        } else if (fs::is_regular_file(root, ec)) {
            candidates.push_back({root, root.filename().string()});
        } else {
            error = input + ": no such file or folder";
            return false;
        }
    }
    std::vector<std::string> relatives;
    for (const Candidate& c : candidates) {
        // A file reached twice (named twice, or through a link) is converted once.
        const auto id = identity(c.path);
        if (id && !seen.insert(*id).second) continue;
        std::string why;
        auto facts = recordingFacts(c.path.string(), why);
        if (!facts) {
            ++plan.otherFiles;
            continue;
        }
        PlannedJob job;
        job.job.source = c.path.string();
        job.job.report = (out / kBatchReportName).string();
        job.job.options = options;
        job.facts = *facts;
        plan.jobs.push_back(std::move(job));
        relatives.push_back(c.relative);
    }
    const auto names = batchOutputNames(relatives);
    for (std::size_t i = 0; i < names.size(); ++i) plan.jobs[i].job.output = (out / names[i]).string();
    return true;
}

std::string jobLine(const BatchJob& job) {
    QJsonObject o;
    o["source"] = QString::fromStdString(job.source);
    o["output"] = QString::fromStdString(job.output);
    o["report"] = QString::fromStdString(job.report);
    QJsonArray options;
    for (const auto& option : job.options) options.append(QString::fromStdString(option));
    o["options"] = options;
    return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

std::optional<BatchJob> parseJobLine(const std::string& line, std::string& error) {
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        error = "the job is not a JSON object (a line of --list)";
        return std::nullopt;
    }
    const QJsonObject o = doc.object();
    BatchJob job;
    for (const char* key : {"source", "output", "report"}) {
        if (!o[key].isString() || o[key].toString().isEmpty()) {
            error = std::string("the job has no ") + key;
            return std::nullopt;
        }
    }
    job.source = o["source"].toString().toStdString();
    job.output = o["output"].toString().toStdString();
    job.report = o["report"].toString().toStdString();
    for (const auto& option : o["options"].toArray()) {
        if (!option.isString()) {
            error = "the job's options are not texts";
            return std::nullopt;
        }
        job.options.push_back(option.toString().toStdString());
    }
    return job;
}

}  // namespace sr::cli
