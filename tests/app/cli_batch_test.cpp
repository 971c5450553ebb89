// `screenreel export DIR|FILE... -o OUTDIR`: the walk, the output names, the report, failures and
// protected recordings among good ones, and the arguments it refuses.

#include <gtest/gtest.h>

#include "app/cli_batch.h"
#include "cli_batch_fixture.h"
#include "container/section.h"

namespace sr::cli {
namespace {

namespace fs = std::filesystem;

// Names are handed out in list order. A source first tries its path with the last extension
// replaced by .mp4. If an earlier source holds that name, it tries its whole path plus .mp4, and
// after that a numbered name. The order of the list therefore decides who keeps the short name.
TEST(BatchOutputNames, ClashesResolvedInPathOrder) {
    struct Case {
        std::vector<std::string> sources;
        std::vector<std::string> names;
    };
    // In the x/l case, x/l.b.c would become x/l.b.mp4, but x/l.b already holds that, so it keeps
    // its full name and becomes x/l.b.c.mp4. In the k.x case, k.x.q takes k.x.mp4 and k.z takes
    // k.mp4, which leaves k.x only the numbered k.x-2.mp4.
    const Case cases[] = {
        {{"a.exe", "b/c.exe", "b c/ü d.exe"}, {"a.mp4", "b/c.mp4", "b c/ü d.mp4"}},
        {{"lesson.bin", "lesson.exe"}, {"lesson.mp4", "lesson.exe.mp4"}},
        {{"x/l.a", "x/l.b", "x/l.b.c"}, {"x/l.mp4", "x/l.b.mp4", "x/l.b.c.mp4"}},
        // From inputs given in this order: both of k.x's names are taken before it comes.
        {{"k.x.q", "k.z", "k.x"}, {"k.x.mp4", "k.mp4", "k.x-2.mp4"}},
        {{"noext", "noext.mp4"}, {"noext.mp4", "noext.mp4.mp4"}},
        {{"v.mp4", "v.exe"}, {"v.mp4", "v.exe.mp4"}},
    };
    for (const Case& c : cases) EXPECT_EQ(batchOutputNames(c.sources), c.names) << c.sources.front();
}

// jobLine and parseJobLine must stay each other's inverse: a field added to one has to be added to
// the other and compared here. The paths hold a space and a non-ASCII letter so that the quoting
// is exercised too.
TEST(BatchJobLine, RoundTripsAndRefusesWhatIsNotAJob) {
    const BatchJob job{"/in/ü a.exe", "/out/ü a.mp4", "/out/screenreel-export.jsonl", {"--crf", "30", "--sheet"}};
    std::string error;
    const auto back = parseJobLine(jobLine(job), error);
    // This has to be an ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(back.has_value()) << error;
    EXPECT_EQ(back->source, job.source);
    EXPECT_EQ(back->output, job.output);
    EXPECT_EQ(back->report, job.report);
    EXPECT_EQ(back->options, job.options);
    // In turn: no text at all, an array instead of an object, missing fields, a number where the
    // report's path belongs, and a number among the options. A wrong type is refused, not
    // converted to a string.
    for (const std::string bad : {"", "[]", "{\"source\":\"/a\"}", "{\"source\":\"/a\",\"output\":\"/b\",\"report\":7}",
                                  "{\"source\":\"/a\",\"output\":\"/b\",\"report\":\"/r\",\"options\":[1]}"})
        EXPECT_FALSE(parseJobLine(bad, error).has_value()) << bad;
}

// The report is only appended to, so a source converted again has several lines. Here /a is first
// failed and then done, and reading must answer done.
TEST_F(CliBatchTest, TheReportsLastLineOfASourceCounts) {
    const std::string report = path("report.jsonl");
    // Only the source and the status are set, since nothing else is compared below.
    auto line = [](const std::string& source, const std::string& status) {
        ReportLine l;
        l.source = source;
        l.status = status;
        return l;
    };
    // The names are near misses of one another: /a is the beginning of both /a b and /ab, and the
    // quote in /a"q is escaped in JSON. A filter that compared the raw text of a line with the
    // name asked for would mix them up or miss one.
    for (const auto& l : {line("/a", "failed"), line("/a b", "done"), line("/a\"q", "failed"), line("/a", "done"),
                          line("/a\"q", "done"), line("/ab", "failed")})
        ASSERT_TRUE(appendReport(report, l).ok());
    // A line cut short, as a full disk leaves it, is no line.
    std::ofstream(report, std::ios::app) << reportJson(line("/a", "failed")).substr(0, 30);

    struct Case {
        std::string source;  // empty: every source
        std::map<std::string, std::string> status;
    };
    // A source that the report does not know gives an empty result, not an error.
    const Case cases[] = {
        {"", {{"/a", "done"}, {"/a b", "done"}, {"/a\"q", "done"}, {"/ab", "failed"}}},
        {"/a", {{"/a", "done"}}},
        {"/a\"q", {{"/a\"q", "done"}}},
        {"/ab", {{"/ab", "failed"}}},
        {"/none", {}},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> status;
        for (const auto& [source, l] : readReport(report, c.source)) status[source] = l.status;
        EXPECT_EQ(status, c.status) << c.source;
    }
}

// The recordings lie at different depths and have different frame counts, so a line or video
// attributed to the wrong source shows up in the checks.
TEST_F(CliBatchTest, WalksNestedFoldersSkipsOtherFilesAndReportsEachRecording) {
    // The second argument is the number of frames, which the map further down repeats for each
    // source.
    const std::string a = recording("in/a.exe", 3, 1);
    const std::string spaced = recording("in/sub dir/ü lesson.exe", 4, 2);
    const std::string deep = recording("in/deep/er/y.bin", 2, 3);
    other("in/notes.txt", "not a recording");
    // This file has the extension of a recording but not the content, while y.bin above is the
    // reverse. Only y.bin may be converted, so the walk has to look inside files.
    other("in/deep/program.exe", std::string(4096, 'M'));
    // The output folder lies inside the input: what it holds is never taken for an input, on the
    // first run or the next.
    const std::string out = path("in/videos");
    // The count of skipped files must be 2 both times. If the second run walked into in/videos, it
    // would also count the three videos and the report lying there.
    for (int run = 0; run < 2; ++run) {
        const auto r = screenreel({"export", path("in"), "-o", out, "--jobs", "2"});
        ASSERT_EQ(r.code, kExitOk) << r.describe();
        EXPECT_NE(r.err.find("2 other files skipped"), std::string::npos) << r.err;
    }
    // The folders below the input are kept in the output. The report lies in the same folder, but
    // tree leaves it out unless its second argument is true.
    EXPECT_EQ(keys(tree(out)), (std::vector<std::string>{"a.mp4", "deep/er/y.mp4", "sub dir/ü lesson.mp4"}));
    const auto probed = sr::testing::probe(out + "/sub dir/ü lesson.mp4");
    // Looking the key up first makes a video without a readable stream fail the comparison with an
    // empty string, where at() alone would throw.
    EXPECT_EQ(probed.count("streams.stream.0.nb_frames") ? probed.at("streams.stream.0.nb_frames") : "", "4");

    // The first run's lines say done; the second run's, skipped, each with the same facts.
    const auto lines = reportLines(out);
    // Three recordings in each of two runs make six lines. The loop below relies on this count.
    ASSERT_EQ(lines.size(), 6u);
    // With two jobs the lines of one run may come in either order, so the expected frames are
    // found by source and not by position.
    const std::map<std::string, std::int64_t> frames{{a, 3}, {spaced, 4}, {deep, 2}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ReportLine& line = lines[i];
        SCOPED_TRACE(line.source);
        ASSERT_TRUE(frames.count(line.source));
        // The runs follow each other, so the first three lines belong to the first run whatever
        // the order inside it.
        EXPECT_EQ(line.status, i < 3 ? "done" : "skipped");
        EXPECT_EQ(line.frames, frames.at(line.source));
        EXPECT_EQ(line.sections, 1);
        // Each frame lasts a tenth of a second, so the four frames of the lesson give 0.4 seconds.
        EXPECT_DOUBLE_EQ(line.durationSeconds, static_cast<double>(frames.at(line.source)) * 0.1);
        // The size is compared with the file on disk, so a skipped line must also carry the size
        // of the video that is there.
        EXPECT_EQ(line.bytes, static_cast<std::int64_t>(fs::file_size(line.output)));
        EXPECT_TRUE(line.fingerprint.has_value());
    }
    // Nothing but the videos and the report: no temporary file stays.
    for (const auto& name : names()) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

// a.exe is reached three times: twice by name and once by the walk of its folder. It must give one
// video and one report line, and the name a.mp4 is the same by either way.
TEST_F(CliBatchTest, FilesNamedTwiceOrByThemselvesAreConvertedOnce) {
    const std::string a = recording("in/a.exe");
    recording("in/b.exe", 2, 4);
    const auto r = screenreel({"export", a, path("in"), a, "-o", path("out"), "--jobs", "1"});
    ASSERT_EQ(r.code, kExitOk) << r.describe();
    EXPECT_EQ(keys(tree(path("out"))), (std::vector<std::string>{"a.mp4", "b.mp4"}));
    EXPECT_EQ(reportLines(path("out")).size(), 2u);
    // One file into a folder written as one.
    const auto single = screenreel({"export", a, "-o", path("single") + "/"});
    ASSERT_EQ(single.code, kExitOk) << single.describe();
    EXPECT_EQ(keys(tree(path("single"))), std::vector<std::string>{"a.mp4"});
}

// The numbers in the file names put the broken recording between two good ones, so the test shows
// both that the run goes on after a failure and, with the stop option, that it does not.
TEST_F(CliBatchTest, AFailingRecordingAmongGoodOnesIsReportedAndNamed) {
    recording("in/1 good.exe", 3, 1);
    // Recognised by its trailer and header, but its frame blocks are broken.
    sr::testing::PictureSection s;
    s.frames = 6;
    Bytes broken = sr::testing::singleFile(s);
    {
        // The range to damage is read from the built file, not written down as offsets, so it
        // stays right if the layout of the test recording changes.
        const MemorySource bytes(broken);
        const auto container = readContainer(bytes);
        ASSERT_TRUE(container.ok());
        const auto section = readSection(bytes, container->sections[0].range);
        ASSERT_TRUE(section.ok());
        // The end of the range is not included, so everything from listsStart on stays whole, as
        // does all that comes before the frames. The file still counts as a recording and fails
        // only when it is converted.
        std::fill(broken.begin() + section->framesPos(), broken.begin() + section->listsStart, std::uint8_t{0xA5});
    }
    const std::string bad = sr::testing::writeFile(path("in/2 broken.exe"), broken);
    recording("in/3 good.exe", 3, 2);

    // One job at a time keeps the order fixed. The exit code reports the failure although the
    // other two recordings were converted.
    auto r = screenreel({"export", path("in"), "-o", path("out"), "--jobs", "1"});
    EXPECT_EQ(r.code, kExitBadFile) << r.describe();
    EXPECT_NE(r.err.find("1 failed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("screenreel: " + bad + ": "), std::string::npos) << r.err;
    std::map<std::string, std::string> status;
    for (const auto& line : reportLines(path("out"))) status[fs::path(line.source).filename().string()] = line.status;
    EXPECT_EQ(status, (std::map<std::string, std::string>{{"1 good.exe", "done"}, {"2 broken.exe", "failed"},
                                                            {"3 good.exe", "done"}}));
    const auto lines = reportLines(path("out"));
    // Two conditions are compared with each other: a failed line must have an error text, and a
    // line with any other status must have none.
    for (const auto& line : lines) EXPECT_EQ(line.status == "failed", !line.error.empty()) << line.source;

    // With --stop-on-error nothing starts after the failure.
    r = screenreel({"export", path("in"), "-o", path("stopped"), "--jobs", "1", "--stop-on-error"});
    EXPECT_EQ(r.code, kExitBadFile) << r.describe();
    EXPECT_EQ(keys(tree(path("stopped"))), std::vector<std::string>{"1 good.mp4"});
    // One line is for the good recording and one for the broken one. The third was never started,
    // so it has neither a video nor a line.
    EXPECT_EQ(reportLines(path("stopped")).size(), 2u);
}

TEST_F(CliBatchTest, AVideoThatCannotBeWrittenFailsAloneAndLosesNothingWrittenBefore) {
    recording("in/1 small.exe", 2, 1, 16);
    recording("in/2 big.exe", 30, 2, 320);
    recording("in/3 small.exe", 2, 3, 16);
    // This run has no size limit and leaves the earlier videos that the limited run must not
    // damage.
    ASSERT_EQ(screenreel({"export", path("in"), "-o", path("out"), "--jobs", "1"}).code, kExitOk);
    // With true, tree also holds the report, and the values compared below are the contents of the
    // files.
    const auto before = tree(path("out"), true);
    // No file may grow past 8 KiB (16 blocks of 512 bytes): writes beyond fail as on a full disk.
    // Enough for the small videos (about 2 KiB) and the report, not for the big video at --crf 0
    // (about 20 KiB).
    const std::string command = "trap '' XFSZ; ulimit -f 16; exec '" + std::string(SR_CLI_BINARY) + "' export '" +
                                path("in") + "' -o '" + path("out") + "' --jobs 1 --crf 0";
    // The ignored signal and the limit both outlast the shell's exec. A write past 8192 bytes
    // therefore returns an error to the exporter, where the signal would otherwise end it before
    // it could report anything.
    const auto r = runProcess("/bin/sh", {"-c", command}, ProcessOptions{{}, {}, -1, path("full.err")});
    EXPECT_TRUE(r.exited && r.code == kExitBadFile) << r.describe();
    EXPECT_NE(r.err.find("2 of 3 converted, 1 failed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("2 big.exe: cannot write " + path("out/2 big.mp4")), std::string::npos) << r.err;
    const auto after = tree(path("out"), true);
    EXPECT_EQ(keys(after), keys(before));  // nothing half-written
    EXPECT_TRUE(after.at("2 big.mp4") == before.at("2 big.mp4"));  // the earlier video stays whole
    EXPECT_FALSE(after.at("1 small.mp4") == before.at("1 small.mp4"));  // made again at --crf 0
    // The report goes on from what it held.
    EXPECT_EQ(after.at("screenreel-export.jsonl").rfind(before.at("screenreel-export.jsonl"), 0), 0u);
    // Three lines come from each run, and the failed video has its line as well.
    EXPECT_EQ(reportLines(path("out")).size(), 6u);
}

TEST_F(CliBatchTest, ContactSheetsBesideTheVideos) {
    recording("in/a.exe", 3, 1);
    recording("in/sub/b.exe", 4, 2);
    // Both runs use the same options. Other options would make the videos anew, as --crf 0 does in
    // the test above, and hide whether the lost sheet was noticed.
    const std::vector<std::string> command{"export", path("in"), "-o", path("out"), "--sheet"};
    auto r = screenreel(command);
    ASSERT_EQ(r.code, kExitOk) << r.describe();
    EXPECT_EQ(keys(tree(path("out"))), (std::vector<std::string>{"a.mp4", "a.png", "sub/b.mp4", "sub/b.png"}));
    // A PNG file starts with one byte that is not ASCII, followed by these three letters, hence
    // the offset of 1.
    EXPECT_EQ(readText(path("out/a.png")).substr(1, 3), "PNG");
    // A lost sheet is made again, with its video.
    fs::remove(path("out/sub/b.png"));
    r = screenreel(command);
    ASSERT_EQ(r.code, kExitOk) << r.describe();
    EXPECT_NE(r.err.find("1 of 2 converted, 1 done before"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(path("out/sub/b.png")));
}

// Without a password a protected recording is a status of its own, not a failure: the exit code
// stays kExitOk.
TEST_F(CliBatchTest, ProtectedRecordingsAreSkippedUnlessAPasswordIsGiven) {
    recording("in/open.exe");
    sr::testing::PictureSection s;
    s.width = s.height = 32;
    s.frames = 2;
    sr::testing::writeFile(path("in/locked.exe"),
                           authoring::writeSingle(authoring::fakeProgramImage(), sr::testing::sectionSpec(s), 0,
                                                  authoring::digestOfPassword("s3cret")));
    auto r = screenreel({"export", path("in"), "-o", path("out")});
    EXPECT_EQ(r.code, kExitOk) << r.describe();
    EXPECT_NE(r.err.find("1 protected"), std::string::npos) << r.err;
    EXPECT_EQ(keys(tree(path("out"))), std::vector<std::string>{"open.mp4"});
    EXPECT_EQ(settled(path("out")).size(), 2u);
    for (const auto& line : reportLines(path("out")))
        EXPECT_EQ(line.status, fs::path(line.source).filename() == "locked.exe" ? "protected" : "done");

    struct Case {
        std::string password;
        int code;
        std::string lockedStatus;
    };
    // The wrong password has to come first, since after the right one locked.exe would already be
    // done. Its odd spelling keeps the search below from matching an ordinary word in the
    // messages.
    for (const Case& c : {Case{"not-it-7", kExitBadFile, "failed"}, Case{"s3cret", kExitOk, "done"}}) {
        r = screenreel({"export", path("in"), "-o", path("out"), "--password-stdin"}, c.password + "\n");
        EXPECT_EQ(r.code, c.code) << r.describe();
        // The report grows with every run, and the first one left a protected line for locked.exe.
        // Going through all lines without stopping keeps the newest status.
        std::string locked;
        for (const auto& line : reportLines(path("out")))
            if (fs::path(line.source).filename() == "locked.exe") locked = line.status;
        EXPECT_EQ(locked, c.lockedStatus);
        // The password appears nowhere the run writes.
        EXPECT_EQ(r.err.find(c.password), std::string::npos) << r.err;
        EXPECT_EQ(readText(path("out/screenreel-export.jsonl")).find(c.password), std::string::npos);
    }
    EXPECT_EQ(keys(tree(path("out"))), (std::vector<std::string>{"locked.mp4", "open.mp4"}));
}

TEST_F(CliBatchTest, RefusesWhatCannotBeRun) {
    recording("in/a.exe");
    other("file.txt", "x");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    };
    // Paths that cannot be used give kExitBadFile, and arguments that make no sense give
    // kExitUsage. One missing input refuses the whole command, even beside a good one.
    const Case cases[] = {
        {{"export", path("in"), "-o", path("in")}, kExitBadFile, "is the output folder"},
        {{"export", path("in"), path("missing"), "-o", path("out")}, kExitBadFile, "no such file or folder"},
        {{"export", path("in"), "-o", path("file.txt")}, kExitBadFile, "is not a folder"},
        {{"export", path("in"), "-o", path("out"), "--section", "2"}, kExitUsage, "--section picks part of one"},
        {{"export", path("in"), "-o", path("out"), "--jobs", "0"}, kExitUsage, "--jobs takes"},
        {{"export", path("in"), "-o", path("out"), "--crf", "99"}, kExitUsage, "--crf takes"},
        {{"export", path("in"), "--jobs", "2"}, kExitUsage, "expects -o OUTDIR"},
        {{"export", "--job", "{not json"}, kExitUsage, "not a JSON object"},
        {{"export", "--job", "{}", path("in")}, kExitUsage, "--job runs the one job"},
    };
    for (const Case& c : cases) {
        const auto r = screenreel(c.args);
        EXPECT_EQ(r.code, c.code) << c.message << ": " << r.describe();
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Several cases name this folder with a good input, so its absence shows that the arguments
    // are checked before anything is created.
    EXPECT_FALSE(fs::exists(path("out")));
}

}  // namespace
}  // namespace sr::cli
