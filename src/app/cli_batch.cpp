// The many-recording export's run: each job a child process of this program, at most --jobs at
// once; the report line of each job when it ends; the progress line; the summary.

#include "app/cli_batch.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <istream>
#include <ostream>
#include <sstream>
#include <thread>

#include "app/cli_args.h"
#include "app/cli_batch_children.h"
#include "app/cli_batch_plan.h"
#include "app/cli_batch_report.h"
#include "app/cli_common.h"
#include "app/cli_progress.h"
#include "app/cli_subcommands.h"
#include "base/utf8_text.h"
#include "container/password.h"
#include "platform/process_secrets.h"
#include "video/exporter.h"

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

// Runs the planned jobs, at most `parallel` at once, appending each one's report line.
class BatchRun {
public:
    // `report`: the report's last line of each source, as read before the run.
    BatchRun(std::vector<PlannedJob> jobs, std::map<std::string, ReportLine> report, std::int64_t parallel,
             const std::string* password, bool stopOnError, Io& io, BatchProgress& progress)
        : jobs_(std::move(jobs)), report_(std::move(report)), parallel_(parallel), password_(password),
          stopOnError_(stopOnError), io_(io), progress_(progress) {}

    void run() {
        std::size_t next = 0;
        for (;;) {
            while (!stopSignal() && !stopping_ && static_cast<std::int64_t>(running_.size()) < parallel_ &&
                   next < jobs_.size())
                begin(next++);
            if (running_.empty()) break;
            int status = 0;
            const pid_t pid = ::waitpid(-1, &status, 0);
            if (pid < 0) {
                if (errno == EINTR) continue;
                break;
            }
            forgetChild(pid);
            for (auto it = running_.begin(); it != running_.end(); ++it)
                if (it->child.pid == pid) {
                    Running ended = *it;
                    running_.erase(it);
                    childEnded(ended, status);
                    break;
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
        std::chrono::steady_clock::time_point started;
        SourceFingerprint fingerprint;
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

    static std::string sheetPath(const std::string& output) {
        return fs::path(output).replace_extension(".png").string();
    }

    bool wantsSheet(const PlannedJob& p) const {
        for (const auto& o : p.job.options)
            if (o == "--sheet") return true;
        return false;
    }

    void begin(std::size_t index) {
        const PlannedJob& p = jobs_[index];
        ReportLine line = lineFor(p);
        auto fingerprint = fingerprintOf(p.job.source);
        if (!fingerprint) {
            line.status = "failed";
            line.error = fingerprint.error().message;
            return settle(p, line, 0);
        }
        // Done before with these options, from these same bytes, and the video is still there.
        if (auto earlier = report_.find(p.job.source); earlier != report_.end()) {
            const ReportLine& e = earlier->second;
            std::error_code ec;
            const bool outputsThere = fs::is_regular_file(p.job.output, ec) &&
                                      static_cast<std::int64_t>(fs::file_size(p.job.output, ec)) == e.bytes &&
                                      (!wantsSheet(p) || fs::is_regular_file(sheetPath(p.job.output), ec));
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
        std::error_code ec;
        fs::create_directories(fs::path(p.job.output).parent_path(), ec);
        std::vector<std::string> args{"export", p.job.source, "-o", p.job.output};
        for (const auto& o : p.job.options)
            if (o != "--sheet") args.push_back(o);
        if (p.facts.isProtected) args.push_back("--password-stdin");
        auto child = startChild(args, p.facts.isProtected ? password_ : nullptr);
        if (!child) {
            line.status = "failed";
            line.error = child.error().message;
            return settle(p, line, 0);
        }
        running_.push_back({index, *child, false, std::chrono::steady_clock::now(), *fingerprint});
    }

    void childEnded(const Running& r, int status) {
        const PlannedJob& p = jobs_[r.index];
        std::string messages = childMessages(r.child.errFd, p.job.source);
        const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ok && !r.sheet && wantsSheet(p) && !stopSignal()) {
            std::vector<std::string> args{"sheet", p.job.source, sheetPath(p.job.output)};
            if (p.facts.isProtected) args.push_back("--password-stdin");
            if (auto child = startChild(args, p.facts.isProtected ? password_ : nullptr)) {
                running_.push_back({r.index, *child, true, r.started, r.fingerprint});
                return;
            } else {
                messages = child.error().message;
            }
        }
        ReportLine line = lineFor(p);
        line.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - r.started).count();
        if (ok && (r.sheet || !wantsSheet(p))) {
            std::error_code ec;
            line.status = "done";
            line.bytes = static_cast<std::int64_t>(fs::file_size(p.job.output, ec));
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
        settle(p, line, 0);
    }

    void settle(const PlannedJob& p, const ReportLine& line, std::int64_t convertedMs) {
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
    for (const char* flag : {"--clicks", "--time", "--sheet"})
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

int finishRun(BatchRun& run, std::int64_t otherFiles, std::size_t total, Io& io) {
    io.err << "screenreel export: " << run.converted << " of " << total << " converted";
    if (run.skipped) io.err << ", " << run.skipped << " done before";
    if (run.protectedCount) io.err << ", " << run.protectedCount << " protected (skipped)";
    if (!run.failures.empty()) io.err << ", " << run.failures.size() << " failed";
    if (otherFiles) io.err << "; " << countText(otherFiles, "other file", "other files") << " skipped";
    io.err << '\n';
    for (const ReportLine& f : run.failures) reportError(io, f.source, f.error);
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

bool readPassword(const ParsedArgs& pa, Io& io, Password& password) {
    if (!pa.has("--password-stdin")) return true;
    platform::forbidCoreDumps();
    password.text.reserve(256);
    if (!io.in || !std::getline(*io.in, password.text)) {
        reportMessage(io, "no password on standard input");
        return false;
    }
    if (!password.text.empty() && password.text.back() == '\r') password.text.pop_back();
    return true;
}

// `--job LINE`: one job, as a run of the whole list would do it.
int runOneJob(const ParsedArgs& pa, Io& io) {
    std::string error;
    auto job = parseJobLine(*pa.value("--job"), error);
    if (!job) return usage(io, error);
    // The job's options are read as the command line's would be.
    ParsedArgs options;
    if (!parseArgs(job->options, {"--crf", "--preset"}, {"--clicks", "--time", "--sheet"}, options, error) ||
        !options.positional.empty())
        return usage(io, "the job's options: " + (error.empty() ? std::string("unexpected words") : error));
    std::vector<std::string> canonical;
    if (!exportOptions(options, canonical, error)) return usage(io, error);
    job->options = canonical;
    Password password;
    if (!readPassword(pa, io, password)) return kExitBadFile;
    std::error_code ec;
    fs::create_directories(fs::path(job->report).parent_path(), ec);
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
        reportError(io, job->source, why);
        return kExitBadFile;
    }
    BatchProgress progress(io.err, false, 1, 0);
    catchStopSignals();
    BatchRun run({PlannedJob{*job, *facts}}, readReport(job->report, job->source), 1,
                 pa.has("--password-stdin") ? &password.text : nullptr, false, io, progress);
    run.run();
    for (const ReportLine& f : run.failures) reportError(io, f.source, f.error);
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
        return kExitOk;
    }
    if (!fs::create_directories(*outdir, ec) && ec) {
        reportMessage(io, "cannot make the folder " + *outdir + ": " + ec.message());
        return kExitBadFile;
    }
    Password password;
    if (!readPassword(pa, io, password)) return kExitBadFile;
    std::int64_t totalMs = 0;
    for (const PlannedJob& p : plan.jobs) totalMs += p.facts.durationMs;
    const std::size_t total = plan.jobs.size();
    BatchProgress progress(io.err, io.errIsTerminal, static_cast<std::int64_t>(total), totalMs);
    catchStopSignals();
    BatchRun run(std::move(plan.jobs), readReport((fs::path(*outdir) / kBatchReportName).string()), parallel,
                 pa.has("--password-stdin") ? &password.text : nullptr, pa.has("--stop-on-error"), io, progress);
    progress.draw();
    run.run();
    progress.finish();
    return finishRun(run, plan.otherFiles, total, io);
}

}  // namespace sr::cli
