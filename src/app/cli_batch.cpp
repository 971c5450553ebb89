// The many-recording export's run: each job a child process of this program, at most --jobs at
// once; the report line of each job when it ends; the progress line; the summary.

#include "app/cli_batch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <utility>
#include <istream>
#include <ostream>
#include <sstream>
#include <thread>

#include "app/cli_args.h"
#include "app/cli_batch_children.h"
#include "app/cli_batch_names.h"
#include "app/cli_batch_plan.h"
#include "app/cli_batch_report.h"
#include "app/cli_common.h"
#include "app/cli_progress.h"
#include "app/cli_subcommands.h"
#include "base/utf8_text.h"
#include "container/password.h"
#include "platform/process_secrets.h"
#include "video/exporter.h"
#include "video/mp4_writer.h"

namespace sr::cli {

namespace fs = std::filesystem;

namespace {

// A password read once for every protected recording; overwritten when it goes.
struct Password {
    std::string text;
    ~Password() { clearSecret(text.data(), text.size()); }
};

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

// The progress line of the whole run (on a terminal only):
//   export: 3/10 files, 12.5/40.0 min, 23.4x real time, 0:14 left
class BatchProgress {
public:
    BatchProgress(std::ostream& err, bool enabled, std::int64_t files, std::int64_t totalMs)
        : err_(err), enabled_(enabled), files_(files), totalMs_(totalMs) {}
    ~BatchProgress() { finish(); }

    // A job ended; `convertedMs` of recording were converted by it (0 when skipped or failed),
    // `settledMs` of the total are accounted for.
    void jobEnded(std::int64_t convertedMs, std::int64_t settledMs) {
        ++done_;
        convertedMs_ += convertedMs;
        settledMs_ += settledMs;
        draw();
    }
    void draw() {
        if (!enabled_) return;
        const double elapsed = std::chrono::duration<double>(Clock::now() - started_).count();
        std::ostringstream line;
        line << "\rexport: " << done_ << '/' << files_ << " files, " << std::fixed << std::setprecision(1)
             << static_cast<double>(convertedMs_) / 60000.0 << '/' << static_cast<double>(totalMs_) / 60000.0 << " min";
        if (convertedMs_ > 0 && elapsed > 0.2) {
            const double speed = static_cast<double>(convertedMs_) / 1000.0 / elapsed;
            line << ", " << speed << "x real time, "
                 << clockText(static_cast<double>(totalMs_ - settledMs_) / 1000.0 / speed) << " left";
        }
        line << "   ";
        err_ << line.str() << std::flush;
        drawn_ = true;
    }
    void finish() {
        if (drawn_) err_ << '\n' << std::flush;
        drawn_ = false;
    }

private:
    using Clock = std::chrono::steady_clock;
    std::ostream& err_;
    bool enabled_;
    std::int64_t files_;
    std::int64_t totalMs_;
    std::int64_t done_ = 0;
    std::int64_t convertedMs_ = 0;
    std::int64_t settledMs_ = 0;
    bool drawn_ = false;
    Clock::time_point started_ = Clock::now();
};

// A descriptor closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

std::string byFd(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The folder `relative` (bytes, "a/b"; "" for OUTDIR itself) beneath the OUTDIR open as `outdir`,
// each component made when `make` and opened without following links: a link planted in OUTDIR
// (videos -> /etc) makes the job fail instead of sending its video elsewhere.
Result<Fd> openOutputFolder(int outdir, const std::string& relative, bool make) {
    Fd folder(::fcntl(outdir, F_DUPFD_CLOEXEC, 0));
    if (!folder) return makeError(std::strerror(errno), ErrorKind::Io);
    std::size_t start = 0;
    while (start < relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        if (make && ::mkdirat(folder.get(), part.c_str(), 0777) != 0 && errno != EEXIST)
            return makeError("cannot make the folder " + shownName(relative) + ": " + std::strerror(errno), ErrorKind::Io);
        Fd next(::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            const int err = errno;
            if (err == ELOOP || err == ENOTDIR)
                return makeError(shownName(part) + " in the output folder is a link or not a folder; videos are only "
                                 "written into the output folder's own folders", ErrorKind::Io);
            return makeError("cannot open the folder " + shownName(relative) + ": " + std::strerror(err), ErrorKind::Io);
        }
        folder = std::move(next);
    }
    return folder;
}

// The regular file `name` in `folder` (not through a link); nullopt when there is none.
std::optional<std::int64_t> sizeOfFileIn(int folder, const std::string& name) {
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

std::string sheetName(const std::string& videoName) { return fs::path(videoName).replace_extension(".png").string(); }
std::string textName(const std::string& videoName) { return fs::path(videoName).replace_extension(".vtt").string(); }

// Runs the planned jobs, at most `parallel` at once, appending each one's report line. Each job's
// source is opened once, without blocking, and handed to its children as a descriptor; its video
// goes into a folder opened beneath `outdir`, also handed over as a descriptor.
class BatchRun {
public:
    // `report`: the report's last line of each source, as read before the run; `outdir` the
    // folder every job's output lies in (absolute, lexically normal), open as `outdirFd`.
    BatchRun(std::vector<PlannedJob> jobs, std::map<std::string, ReportLine> report, std::string outdir, int outdirFd,
             std::int64_t parallel, const std::string* password, bool stopOnError, Io& io, BatchProgress& progress)
        : jobs_(std::move(jobs)), report_(std::move(report)), outdir_(std::move(outdir)), outdirFd_(outdirFd),
          parallel_(parallel), password_(password), stopOnError_(stopOnError), io_(io), progress_(progress) {}

    // What the walk could not take: failed, in the report and the summary.
    void walkFailures(const std::vector<WalkFailure>& failed, const std::string& report) {
        for (const WalkFailure& f : failed) {
            ReportLine line;
            line.source = f.path;
            line.status = "failed";
            line.error = f.error;
            if (auto written = appendReport(report, line); !written) reportMessage(io_, written.error().message);
            line.error = cappedText(line.error, kMaxReportError);
            failures.push_back(line);
        }
        if (!failed.empty() && stopOnError_) stopping_ = true;
    }

    void run() {
        std::size_t next = 0;
        for (;;) {
            while (!stopSignal() && !stopping_ && static_cast<std::int64_t>(running_.size()) < parallel_ &&
                   next < jobs_.size())
                begin(next++);
            if (running_.empty()) break;
            // The children's messages are read as they come (kept up to a bound); a child has
            // ended, or is about to, once its end of the pipe is closed.
            std::vector<pollfd> fds;
            for (const Running& r : running_)
                if (r.child.errFd >= 0) fds.push_back({r.child.errFd, POLLIN, 0});
            const bool closing = fds.size() < running_.size();
            if (::poll(fds.data(), fds.size(), closing ? 20 : -1) < 0 && errno != EINTR) break;
            for (Running& r : running_)
                if (r.child.errFd >= 0) r.output.readFrom(r.child.errFd);
            for (std::size_t i = 0; i < running_.size();) {
                Running& r = running_[i];
                int status = 0;
                if (r.child.errFd >= 0 || ::waitpid(r.child.pid, &status, WNOHANG) != r.child.pid) {
                    ++i;
                    continue;
                }
                forgetChild(r.child.pid);
                Running ended = std::move(r);
                running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
                childEnded(std::move(ended), status);
            }
        }
        notStarted = jobs_.size() - next;
    }

    std::int64_t converted = 0, skipped = 0, protectedCount = 0, interrupted = 0;
    std::vector<ReportLine> failures;
    std::size_t notStarted = 0;

private:
    struct Running {
        std::size_t index = 0;
        Child child;
        bool sheet = false;  // the contact sheet after the video
        bool text = false;   // the text (WebVTT) after the video and its sheet
        std::chrono::steady_clock::time_point started;
        SourceFingerprint fingerprint;
        std::shared_ptr<Fd> source, folder;  // handed to the job's children
        ChildOutput output;
    };

    ReportLine lineFor(const PlannedJob& p) const {
        ReportLine line;
        line.source = p.job.source;
        line.output = p.job.output;
        line.sections = p.facts.sections;
        line.frames = p.facts.frames;
        line.durationSeconds = static_cast<double>(p.facts.durationMs) / 1000.0;
        line.options = joined(p.job.options);
        return line;
    }

    bool wantsSheet(const PlannedJob& p) const {
        for (const auto& o : p.job.options)
            if (o == "--sheet") return true;
        return false;
    }
    bool wantsText(const PlannedJob& p) const {
        for (const auto& o : p.job.options)
            if (o == "--text") return true;
        return false;
    }

    // The output's folder below OUTDIR and its file name.
    std::pair<std::string, std::string> outputParts(const PlannedJob& p) const {
        const std::string rel = p.job.output.substr(outdir_ == "/" ? 1 : outdir_.size() + 1);
        const auto slash = rel.rfind('/');
        if (slash == std::string::npos) return {"", rel};
        return {rel.substr(0, slash), rel.substr(slash + 1)};
    }
    std::string folderPath(const PlannedJob& p) const {
        const auto [folder, name] = outputParts(p);
        return folder.empty() ? outdir_ : outdir_ + "/" + folder;
    }

    void fail(const PlannedJob& p, ReportLine& line, const std::string& error) {
        line.status = "failed";
        line.error = error;
        if (stopSignal() && error.starts_with("interrupted")) ++interrupted;
        settle(p, line, 0);
    }

    void begin(std::size_t index) {
        const PlannedJob& p = jobs_[index];
        ReportLine line = lineFor(p);
        auto source = std::make_shared<Fd>(::open(p.job.source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!*source) return fail(p, line, std::strerror(errno));
        struct stat st {};
        if (::fstat(source->get(), &st) != 0 || !S_ISREG(st.st_mode))
            return fail(p, line, "not a regular file (it was replaced since the folders were walked)");
        auto fingerprint = fingerprintOf(source->get(), p.job.source);
        if (!fingerprint) return fail(p, line, fingerprint.error().message);
        const auto [folderRel, name] = outputParts(p);
        auto folder = openOutputFolder(outdirFd_, folderRel, false);
        // Done before with these options, from these same bytes, and the video is still there.
        if (auto earlier = report_.find(p.job.source); earlier != report_.end() && folder) {
            const ReportLine& e = earlier->second;
            const bool outputsThere = sizeOfFileIn(folder->get(), name) == e.bytes &&
                                      (!wantsSheet(p) || sizeOfFileIn(folder->get(), sheetName(name))) &&
                                      (!wantsText(p) || sizeOfFileIn(folder->get(), textName(name)));
            if ((e.status == "done" || e.status == "skipped") && e.fingerprint == *fingerprint &&
                e.options == line.options && e.output == p.job.output && outputsThere) {
                line = e;
                line.status = "skipped";
                line.seconds = 0;
                line.error = "converted by an earlier run";
                return settle(p, line, 0);
            }
        }
        if (p.facts.isProtected && !password_) {
            line.status = "protected";
            line.error = "protected by a play password (give it with --password-stdin)";
            return settle(p, line, 0);
        }
        if (!folder) folder = openOutputFolder(outdirFd_, folderRel, true);
        if (!folder) return fail(p, line, folder.error().message);
        auto dir = std::make_shared<Fd>(std::move(*folder));
        std::vector<std::string> args{"export", byFd(source->get()), "-o", byFd(dir->get()) + "/" + name};
        for (const auto& o : p.job.options)
            if (o != "--sheet" && o != "--text") args.push_back(o);
        if (p.facts.isProtected) args.push_back("--password-stdin");
        auto child = startChild(args, p.facts.isProtected ? password_ : nullptr, {source->get(), dir->get()});
        if (!child) return fail(p, line, child.error().message);
        running_.push_back({index, *child, false, false, std::chrono::steady_clock::now(), *fingerprint, source, dir, {}});
    }

    void childEnded(Running r, int status) {
        const PlannedJob& p = jobs_[r.index];
        const auto [folderRel, name] = outputParts(p);
        std::string messages = childMessages(
            r.output, p.job.source,
            {{byFd(r.folder->get()) + "/", shownName(folderPath(p)) + "/"}, {byFd(r.source->get()), shownName(p.job.source)}});
        const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // After the video: its contact sheet, then its text, each when asked for.
        const bool sheetNext = !r.sheet && !r.text && wantsSheet(p);
        const bool textNext = !sheetNext && !r.text && wantsText(p);
        if (ok && (sheetNext || textNext) && !stopSignal()) {
            std::vector<std::string> args{"sheet", byFd(r.source->get()), byFd(r.folder->get()) + "/" + sheetName(name)};
            if (textNext) args = {"text", byFd(r.source->get()), "--vtt", "-o", byFd(r.folder->get()) + "/" + textName(name)};
            if (p.facts.isProtected) args.push_back("--password-stdin");
            if (auto child = startChild(args, p.facts.isProtected ? password_ : nullptr, {r.source->get(), r.folder->get()})) {
                running_.push_back({r.index, *child, sheetNext, textNext, r.started, r.fingerprint, r.source, r.folder, {}});
                return;
            } else {
                messages = child.error().message;
            }
        }
        ReportLine line = lineFor(p);
        line.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - r.started).count();
        if (ok && !sheetNext && !textNext) {
            line.status = "done";
            line.bytes = sizeOfFileIn(r.folder->get(), name).value_or(0);
            line.fingerprint = r.fingerprint;
            ++converted;
            return settle(p, line, p.facts.durationMs);
        }
        line.status = "failed";
        if (stopSignal() && (WIFSIGNALED(status) || ok)) {
            // Stopped by the signal, or finished just before it with its contact sheet still to make.
            line.error = std::string("interrupted by ") + ::sigabbrev_np(stopSignal());
            ++interrupted;
        } else if (WIFSIGNALED(status)) {
            line.error = std::string("the export ended on signal ") + ::sigabbrev_np(WTERMSIG(status));
        } else {
            line.error = messages.empty() ? "the export failed (exit " + std::to_string(WEXITSTATUS(status)) + ")"
                                          : messages;
        }
        if (r.sheet) line.error = "contact sheet: " + line.error;
        if (r.text) line.error = "text: " + line.error;
        settle(p, line, 0);
    }

    void settle(const PlannedJob& p, ReportLine line, std::int64_t convertedMs) {
        line.error = cappedText(std::move(line.error), kMaxReportError);
        if (auto written = appendReport(p.job.report, line); !written) reportMessage(io_, written.error().message);
        if (line.status == "skipped") ++skipped;
        if (line.status == "protected") ++protectedCount;
        if (line.status == "failed") {
            failures.push_back(line);
            if (stopOnError_) stopping_ = true;
        }
        progress_.jobEnded(convertedMs, p.facts.durationMs);
    }

    std::vector<PlannedJob> jobs_;
    std::map<std::string, ReportLine> report_;
    std::string outdir_;
    int outdirFd_;
    std::int64_t parallel_;
    const std::string* password_;
    bool stopOnError_;
    Io& io_;
    BatchProgress& progress_;
    std::vector<Running> running_;
    bool stopping_ = false;
};

// The export options a job passes on, in one order: the same options give the same text.
bool exportOptions(const ParsedArgs& pa, std::vector<std::string>& options, std::string& error) {
    for (const char* one : {"--section", "--from", "--to"})
        if (pa.value(one)) {
            error = std::string(one) + " picks part of one recording; it has no meaning for many";
            return false;
        }
    EncoderOptions encoder;
    if (!encoderOptions(pa, encoder, error)) return false;
    if (encoder.crf) options.insert(options.end(), {"--crf", std::to_string(*encoder.crf)});
    if (encoder.preset) options.insert(options.end(), {"--preset", *encoder.preset});
    for (const char* flag : {"--clicks", "--time", "--sheet", "--text"})
        if (pa.has(flag)) options.push_back(flag);
    return true;
}

std::optional<std::string> outputFolder(const ParsedArgs& pa) {
    auto out = pa.value("-o");
    if (!out) out = pa.value("--output");
    return out;
}

int usage(Io& io, const std::string& message) {
    io.err << "screenreel export: " << shownText(message) << "\n" << kExportUsage;
    return kExitUsage;
}

int finishRun(BatchRun& run, const BatchPlan& plan, std::size_t total, Io& io) {
    io.err << "screenreel export: " << run.converted << " of " << total << " converted";
    if (run.skipped) io.err << ", " << run.skipped << " done before";
    if (run.protectedCount) io.err << ", " << run.protectedCount << " protected (skipped)";
    if (!run.failures.empty()) io.err << ", " << run.failures.size() << " failed";
    if (plan.otherFiles) io.err << "; " << countText(plan.otherFiles, "other file", "other files") << " skipped";
    if (plan.linksOutside)
        io.err << "; " << countText(plan.linksOutside, "link", "links") << " leading out of its folder not followed";
    io.err << '\n';
    for (const ReportLine& f : run.failures) reportError(io, shownName(f.source), f.error);
    if (stopSignal()) {
        io.err << "screenreel export: interrupted: " << run.interrupted << " stopped and left unfinished, "
               << run.notStarted << " not started; the same command goes on from here\n";
        const int sig = stopSignal();
        io.err.flush();
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    }
    return run.failures.empty() ? kExitOk : kExitBadFile;
}

// One line from standard input, at most kMaxPasswordBytes: a longer one is refused rather than
// read whole.
bool readPassword(const ParsedArgs& pa, Io& io, Password& password) {
    if (!pa.has("--password-stdin")) return true;
    platform::forbidCoreDumps();
    password.text.reserve(kMaxPasswordBytes + 1);
    if (!io.in) {
        reportMessage(io, "no password on standard input");
        return false;
    }
    bool any = false;
    for (int c; (c = io.in->get()) != std::char_traits<char>::eof();) {
        any = true;
        if (c == '\n') break;
        if (password.text.size() == kMaxPasswordBytes) {
            reportMessage(io, "the password line is longer than " + std::to_string(kMaxPasswordBytes) + " bytes");
            return false;
        }
        password.text.push_back(static_cast<char>(c));
    }
    if (!any) {
        reportMessage(io, "no password on standard input");
        return false;
    }
    if (!password.text.empty() && password.text.back() == '\r') password.text.pop_back();
    return true;
}

// Why a job line may not run; empty when it may. A job line can do what a command line can, so it
// is held to what --list writes: an absolute source, the report file of an OUTDIR, and a video
// (by its extension) lexically inside that OUTDIR. Links beneath OUTDIR are refused when the output
// is opened.
std::string jobProblem(const BatchJob& job) {
    auto normal = [](const std::string& p) {
        return !p.empty() && p.front() == '/' && fs::path(p).lexically_normal().string() == p && p.back() != '/';
    };
    if (!normal(job.source)) return "the job's source is not an absolute path";
    if (!normal(job.report) || fs::path(job.report).filename() != kBatchReportName)
        return std::string("the job's report is not the ") + kBatchReportName + " of an output folder";
    const std::string outdir = fs::path(job.report).parent_path().string();
    if (!normal(job.output) || !job.output.starts_with(outdir == "/" ? outdir : outdir + "/"))
        return "the job's output " + shownName(job.output) + " lies outside its output folder " + shownName(outdir);
    if (!video::videoContainerFor(job.output)) return "the job's output " + shownName(job.output) + " is not a video (.mp4, .mkv or .mov)";
    return {};
}

// `--job LINE`: one job, as a run of the whole list would do it.
int runOneJob(const ParsedArgs& pa, Io& io) {
    std::string error;
    auto job = parseJobLine(*pa.value("--job"), error);
    if (!job) return usage(io, error);
    if (const std::string problem = jobProblem(*job); !problem.empty()) return usage(io, problem);
    // The job's options are read as the command line's would be.
    ParsedArgs options;
    if (!parseArgs(job->options, {"--crf", "--preset"}, {"--clicks", "--time", "--sheet", "--text"}, options, error) ||
        !options.positional.empty())
        return usage(io, "the job's options: " + (error.empty() ? std::string("unexpected words") : error));
    std::vector<std::string> canonical;
    if (!exportOptions(options, canonical, error)) return usage(io, error);
    job->options = canonical;
    Password password;
    if (!readPassword(pa, io, password)) return kExitBadFile;
    // OUTDIR itself may be made (the first job on a machine); nothing above it is.
    const std::string outdir = fs::path(job->report).parent_path().string();
    if (::mkdir(outdir.c_str(), 0777) != 0 && errno != EEXIST) {
        reportMessage(io, "cannot make the folder " + shownName(outdir) + ": " + std::strerror(errno));
        return kExitBadFile;
    }
    const Fd outdirFd(::open(outdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!outdirFd) {
        reportMessage(io, "cannot open the folder " + shownName(outdir) + ": " + std::strerror(errno));
        return kExitBadFile;
    }
    std::string why;
    auto facts = recordingFacts(job->source, why);
    if (!facts) {
        ReportLine line;
        line.source = job->source;
        line.output = job->output;
        line.status = "failed";
        line.error = why;
        line.options = joined(job->options);
        if (auto written = appendReport(job->report, line); !written) reportMessage(io, written.error().message);
        reportError(io, shownName(job->source), why);
        return kExitBadFile;
    }
    BatchProgress progress(io.err, false, 1, 0);
    catchStopSignals();
    BatchRun run({PlannedJob{*job, *facts}}, readReport(job->report, job->source), outdir, outdirFd.get(), 1,
                 pa.has("--password-stdin") ? &password.text : nullptr, false, io, progress);
    run.run();
    for (const ReportLine& f : run.failures) reportError(io, shownName(f.source), f.error);
    if (stopSignal()) {
        ::signal(stopSignal(), SIG_DFL);
        ::raise(stopSignal());
    }
    return run.failures.empty() ? kExitOk : kExitBadFile;
}

}  // namespace

bool wantsBatchExport(const ParsedArgs& pa) {
    for (const char* flag : {"--list", "--sheet", "--stop-on-error"})
        if (pa.has(flag)) return true;
    if (pa.value("--jobs") || pa.value("--job")) return true;
    const auto out = outputFolder(pa);
    if (!out) return false;
    std::error_code ec;
    // Several inputs into a name that reads as one video (`export A B -o OUT.mp4`) stay the
    // one-file form's usage error, unless that name is a folder already.
    if (pa.positional.size() > 1) return fs::is_directory(*out, ec) || !video::videoContainerFor(*out);
    // One input into a folder: a folder input, or -o written as a folder ("videos/").
    return pa.positional.size() == 1 && (fs::is_directory(pa.positional[0], ec) || out->ends_with('/'));
}

int runBatchExport(const ParsedArgs& pa, Io io) {
    if (pa.value("--job")) {
        if (!pa.positional.empty() || outputFolder(pa) || pa.has("--list"))
            return usage(io, "--job runs the one job its line describes: give no inputs, -o or --list");
        return runOneJob(pa, io);
    }
    const auto outdir = outputFolder(pa);
    if (!outdir || outdir->empty()) return usage(io, "expects -o OUTDIR, the folder for the videos");
    if (pa.positional.empty()) return usage(io, "expects the folders and files to convert");
    std::int64_t parallel = std::max(1u, std::thread::hardware_concurrency());
    if (auto jobs = pa.value("--jobs"); jobs && !parseInt(*jobs, 1, kMaxJobs, parallel))
        return usage(io, "--jobs takes a number of exports at once from 1 to " + std::to_string(kMaxJobs));
    std::vector<std::string> options;
    std::string error;
    if (!exportOptions(pa, options, error)) return usage(io, error);
    std::error_code ec;
    if (fs::exists(*outdir, ec) && !fs::is_directory(*outdir, ec)) {
        reportMessage(io, *outdir + " is not a folder: the videos of several recordings go into a folder");
        return kExitBadFile;
    }
    BatchPlan plan;
    if (!planBatch(pa.positional, *outdir, options, plan, error)) {
        reportMessage(io, error);
        return kExitBadFile;
    }
    if (pa.has("--list")) {
        for (const PlannedJob& p : plan.jobs) io.out << jobLine(p.job) << '\n';
        io.out.flush();
        for (const WalkFailure& f : plan.failures) reportError(io, shownName(f.path), f.error);
        return plan.failures.empty() ? kExitOk : kExitBadFile;
    }
    if (!fs::create_directories(*outdir, ec) && ec) {
        reportMessage(io, "cannot make the folder " + *outdir + ": " + ec.message());
        return kExitBadFile;
    }
    std::string out = fs::absolute(*outdir).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    const Fd outdirFd(::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!outdirFd) {
        reportMessage(io, "cannot open the folder " + *outdir + ": " + std::strerror(errno));
        return kExitBadFile;
    }
    Password password;
    if (!readPassword(pa, io, password)) return kExitBadFile;
    std::int64_t totalMs = 0;
    for (const PlannedJob& p : plan.jobs) totalMs += p.facts.durationMs;
    const std::size_t total = plan.jobs.size();
    BatchProgress progress(io.err, io.errIsTerminal, static_cast<std::int64_t>(total), totalMs);
    catchStopSignals();
    const std::string report = (fs::path(out) / kBatchReportName).string();
    BatchRun run(std::move(plan.jobs), readReport(report), out, outdirFd.get(), parallel,
                 pa.has("--password-stdin") ? &password.text : nullptr, pa.has("--stop-on-error"), io, progress);
    run.walkFailures(plan.failures, report);
    progress.draw();
    run.run();
    progress.finish();
    return finishRun(run, plan, total, io);
}

}  // namespace sr::cli
