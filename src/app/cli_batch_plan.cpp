// The jobs of a many-recording export: the folder walk, which files hold a recording, the output
// names, and the job lines of `--list` / `--job`.
//
// The walk goes through descriptors (openat, fdopendir, fstatat without following links): its
// cost is what the tree holds, a path longer than PATH_MAX is still reached (and reported, since
// no program could open it by name), and a folder renamed or replaced by a link during the walk
// cannot lead it elsewhere.

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "app/cli_batch.h"
#include "app/cli_batch_json.h"
#include "app/cli_batch_names.h"
#include "app/cli_batch_plan.h"
#include "container/byte_source.h"
#include "container/player_file.h"
#include "container/section.h"
#include "video/mp4_writer.h"

namespace sr::cli {

namespace fs = std::filesystem;

namespace {

// Device and inode: the same file or folder whatever the path's spelling.
using Identity = std::pair<dev_t, ino_t>;

std::optional<Identity> identity(const std::string& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return std::nullopt;
    return Identity{st.st_dev, st.st_ino};
}

struct Candidate {
    std::string path;      // what is opened: for a followed link, the file it leads to
    std::string relative;  // the name below its input, for the output's name
    Identity id;
    bool viaLink = false;
};

std::string realPath(const std::string& p) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(p.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

class Walk {
public:
    Walk(std::optional<Identity> outId, BatchPlan& plan, std::vector<Candidate>& found)
        : outId_(outId), plan_(plan), found_(found) {}

    // Walks the folder open as `fd` (taken over), whose path is `path` and real path `real`.
    void root(int fd, const std::string& path) {
        rootReal_ = realPath(path);
        folder(fd, path, "", 0);
    }

private:
    void fail(const std::string& path, const std::string& why) { plan_.failures.push_back({path, why}); }

    void folder(int fd, const std::string& path, const std::string& rel, int depth) {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            fail(path, std::string("cannot read the folder: ") + std::strerror(errno));
            ::close(fd);
            return;
        }
        std::vector<std::string> names;
        errno = 0;
        while (const dirent* e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
            errno = 0;
        }
        if (errno != 0) fail(path, std::string("cannot read the folder to its end: ") + std::strerror(errno));
        for (const std::string& name : names) entry(::dirfd(dir), path + "/" + name, rel.empty() ? name : rel + "/" + name, name, depth);
        ::closedir(dir);
    }

    void entry(int dirFd, const std::string& path, const std::string& rel, const std::string& name, int depth) {
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Gone since the folder was read: nothing to convert.
            if (errno != ENOENT) fail(path, std::strerror(errno));
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            if (outId_ && Identity{st.st_dev, st.st_ino} == *outId_) return;  // the videos are no inputs
            if (depth + 1 > kMaxWalkDepth) {
                fail(path, "more than " + std::to_string(kMaxWalkDepth) + " folders deep: not walked");
                return;
            }
            const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                fail(path, errno == ENOENT ? std::string("the folder vanished during the walk")
                                           : std::string("cannot open the folder: ") + std::strerror(errno));
                return;
            }
            folder(sub, path, rel, depth + 1);
        } else if (S_ISREG(st.st_mode)) {
            file(path, rel, Identity{st.st_dev, st.st_ino});
        } else if (S_ISLNK(st.st_mode)) {
            link(dirFd, path, rel, name);
        }
        // FIFOs, sockets and devices are no recordings, and opening one could block: passed over.
    }

    void file(const std::string& path, const std::string& rel, Identity id) {
        if (path.size() >= PATH_MAX) {
            fail(path, "the path is longer than the system's limit of " + std::to_string(PATH_MAX) +
                           " bytes: no program can open it by name");
            return;
        }
        found_.push_back({path, rel, id});
    }

    // A link to a file inside the input is taken as that file; one leading out of the input (an
    // archive unpacked from elsewhere may hold links to /etc or a home folder) is not followed.
    void link(int dirFd, const std::string& path, const std::string& rel, const std::string& name) {
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return;  // dangling, or a folder
        const std::string target = realPath(path);
        if (target.empty() || rootReal_.empty() || !target.starts_with(rootReal_ + "/")) {
            ++plan_.linksOutside;
            return;
        }
        file(target, rel, Identity{st.st_dev, st.st_ino});
        if (!found_.empty() && found_.back().relative == rel) found_.back().viaLink = true;
    }

    std::optional<Identity> outId_;
    BatchPlan& plan_;
    std::vector<Candidate>& found_;
    std::string rootReal_;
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

std::optional<RecordingFacts> recordingFacts(const std::string& path, std::string& why, bool* unreadable) {
    if (unreadable) *unreadable = true;
    // Opened without blocking: a FIFO put in a recording's place is refused, never waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = std::string(std::strerror(errno));
        return std::nullopt;
    }
    // Read through the descriptor: the name may be replaced meanwhile.
    const auto source = FileSource::adopt(fd, path);
    if (!source) {
        why = "not a regular file";
        return std::nullopt;
    }
    auto recognised = recognisePlayerFile(**source);
    if (!recognised && recognised.error().kind == ErrorKind::Io) {
        why = recognised.error().message;
        return std::nullopt;
    }
    if (unreadable) *unreadable = false;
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
        auto layout = readSectionLayout(**source, entry.range);
        if (!layout) continue;
        facts.frames += layout->header.frameCount;
        facts.durationMs += static_cast<std::int64_t>(layout->header.frameCount) * layout->header.framePeriod;
    }
    return facts;
}

bool planBatch(const std::vector<std::string>& inputs, const std::string& outdir,
               const std::vector<std::string>& options, BatchPlan& plan, std::string& error) {
    const fs::path out = fs::absolute(outdir).lexically_normal();
    const auto outIdentity = identity(out.string());
    auto isOutputFolder = [&](const fs::path& p) {
        if (fs::absolute(p).lexically_normal() == out) return true;
        return outIdentity && identity(p.string()) == outIdentity;
    };
    std::vector<Candidate> candidates;
    for (const std::string& input : inputs) {
        const fs::path root = fs::absolute(input).lexically_normal();
        struct stat st {};
        if (::stat(root.c_str(), &st) != 0) {
            error = input + ": no such file or folder";
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            if (isOutputFolder(root)) {
                error = input + " is the output folder; give the videos a folder of their own";
                return false;
            }
            const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                error = input + ": " + std::strerror(errno);
                return false;
            }
            std::vector<Candidate> found;
            // The root's own path without a trailing slash ("/" walks as "").
            std::string top = root.string();
            while (top.size() > 1 && top.back() == '/') top.pop_back();
            Walk(outIdentity, plan, found).root(fd, top == "/" ? std::string() : top);
            std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.relative < b.relative; });
            candidates.insert(candidates.end(), found.begin(), found.end());
        } else if (S_ISREG(st.st_mode)) {
            candidates.push_back({root.string(), root.filename().string(), Identity{st.st_dev, st.st_ino}});
        } else {
            error = input + ": no such file or folder";
            return false;
        }
    }
    std::vector<std::string> relatives;
    // A file reached twice (named twice, through a link, or a hard link) is converted once: under
    // its own name when the walk met it, else under the first link's.
    std::set<Identity> seen, named;
    for (const Candidate& c : candidates)
        if (!c.viaLink) named.insert(c.id);
    for (const Candidate& c : candidates) {
        if ((c.viaLink && named.count(c.id)) || !seen.insert(c.id).second) continue;
        std::string why;
        bool unreadable = false;
        auto facts = recordingFacts(c.path, why, &unreadable);
        if (!facts) {
            if (unreadable) plan.failures.push_back({c.path, why});
            else ++plan.otherFiles;
            continue;
        }
        PlannedJob job;
        job.job.source = c.path;
        job.job.report = (out / kBatchReportName).string();
        job.job.options = options;
        job.facts = *facts;
        plan.jobs.push_back(std::move(job));
        relatives.push_back(outputSpelling(c.relative));
    }
    const auto names = batchOutputNames(relatives);
    for (std::size_t i = 0; i < names.size(); ++i) plan.jobs[i].job.output = (out / names[i]).string();
    // One job's video, contact sheet or text must never replace another job's source (`export
    // elsewhere/lesson.exe out/lesson.mp4 -o out`), not even through another spelling of its path.
    const bool sheets = std::find(options.begin(), options.end(), "--sheet") != options.end();
    const bool texts = std::find(options.begin(), options.end(), "--text") != options.end();
    std::map<std::string, std::string> sources;
    for (const PlannedJob& p : plan.jobs) sources[p.job.source] = p.job.source;
    for (const PlannedJob& p : plan.jobs) {
        std::vector<std::string> written{p.job.output};
        if (sheets) written.push_back(fs::path(p.job.output).replace_extension(".png").string());
        if (texts) written.push_back(fs::path(p.job.output).replace_extension(".vtt").string());
        for (const std::string& w : written) {
            const auto wid = identity(w);
            const bool clash = sources.count(w) > 0 || (wid && seen.count(*wid) > 0);
            if (clash) {
                error = shownName(w) + " would replace a recording to convert; give the videos a folder of their own";
                return false;
            }
        }
    }
    return true;
}

std::string jobLine(const BatchJob& job) {
    JsonLine o;
    o.name("source", job.source);
    o.name("output", job.output);
    o.name("report", job.report);
    o.texts("options", job.options);
    return o.str();
}

std::optional<BatchJob> parseJobLine(const std::string& line, std::string& error) {
    const auto o = parseJsonObject(line);
    if (!o) {
        error = "the job is not a JSON object (a line of --list)";
        return std::nullopt;
    }
    BatchJob job;
    for (auto [key, field] : {std::pair{"source", &job.source}, {"output", &job.output}, {"report", &job.report}}) {
        auto name = nameField(*o, key);
        if (!name || name->empty()) {
            error = std::string("the job has no ") + key;
            return std::nullopt;
        }
        *field = std::move(*name);
    }
    if (const auto options = o->find("options"); options != o->end()) {
        if (options->second.kind != JsonField::Kind::StringArray) {
            error = "the job's options are not texts";
            return std::nullopt;
        }
        job.options = options->second.strings;
    }
    return job;
}

}  // namespace sr::cli
