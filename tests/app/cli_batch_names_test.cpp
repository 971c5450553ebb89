// File names as the file system's bytes through the archive export: shown, spelt for the output
// folder, and carried losslessly through report lines and job lines; and a GBK-named archive from
// a Chinese Windows machine converted, resumed and run job by job like a UTF-8 one.

#include <gtest/gtest.h>

#include <set>

#include "app/cli_batch.h"
#include "app/cli_batch_json.h"
#include "app/cli_batch_children.h"
#include "app/cli_batch_names.h"
#include "base/utf8_text.h"
#include "cli_batch_fixture.h"

namespace sr::cli {
namespace {

namespace fs = std::filesystem;

// "上课" (class) in GBK, as a Chinese Windows machine writes it.
const std::string kGbk = "\xc9\xcf\xbf\xce";

struct NameCase {
    std::string bytes;
    std::string shown;
    std::string spelling;
};

const NameCase kNames[] = {
    {"ü lesson.exe", "ü lesson.exe", "ü lesson.exe"},
    {kGbk + ".exe", "上课.exe", "上课.exe"},
    {"\xff\xfe.exe", "\\xFF\\xFE.exe", "%FF%FE.exe"},
    {"a\nb\".exe", "a\\x0Ab\".exe", "a\nb\".exe"},
};

TEST(BatchNames, ShownAndSpeltForTheOutputFolder) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(shownText(c.bytes));
        EXPECT_EQ(shownName(c.bytes), c.shown);
        EXPECT_EQ(outputSpelling(c.bytes), c.spelling);
        EXPECT_TRUE(isUtf8(outputSpelling(c.bytes)));
    }
}

TEST(BatchNames, ReportAndJobLinesKeepTheBytes) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(shownText(c.bytes));
        ReportLine line;
        line.source = "/in/" + c.bytes;
        line.output = "/out/" + c.bytes + ".mp4";
        line.status = "done";
        line.error = "broken at " + c.bytes;  // texts go in as UTF-8, whatever they held
        line.fingerprint = SourceFingerprint{123, 1700000000123456789, "ab", 42, 1700000000987654321};
        const std::string json = reportJson(line);
        EXPECT_EQ(json.find('\n'), std::string::npos);
        EXPECT_TRUE(isUtf8(json)) << json;
        const auto back = parseReportLine(json);
        ASSERT_TRUE(back.has_value()) << json;
        EXPECT_EQ(back->source, line.source);
        EXPECT_EQ(back->output, line.output);
        EXPECT_EQ(back->fingerprint, line.fingerprint);
        // The report is searched for one source before a line is parsed.
        const std::string report = ::testing::TempDir() + "names-report.jsonl";
        fs::remove(report);
        ReportLine other = line;
        other.source = "/in/other.exe";
        ASSERT_TRUE(appendReport(report, other).ok());
        ASSERT_TRUE(appendReport(report, line).ok());
        const auto found = readReport(report, line.source);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found.begin()->first, line.source);
        fs::remove(report);

        const BatchJob job{line.source, line.output, "/out/" + c.bytes + "/screenreel-export.jsonl", {"--crf", "30"}};
        std::string error;
        const auto parsed = parseJobLine(jobLine(job), error);
        ASSERT_TRUE(parsed.has_value()) << error;
        EXPECT_EQ(parsed->source, job.source);
        EXPECT_EQ(parsed->output, job.output);
        EXPECT_EQ(parsed->report, job.report);
        EXPECT_EQ(parsed->options, job.options);
    }
}

TEST(BatchNames, LinesWrittenBeforeNamesWereBytesStillRead) {
    // As the report was written before: plain strings, no inode or change time.
    const std::string old =
        "{\"bytes\":1234,\"duration\":0.3,\"error\":\"\",\"frames\":3,\"options\":\"--crf 28\",\"output\":"
        "\"/out/\\u00fc a.mp4\",\"seconds\":0.5,\"sections\":1,\"source\":\"/in/\xc3\xbc a.exe\",\"source_mtime_ns\":"
        "\"1700000000123456789\",\"source_size\":100,\"status\":\"done\",\"trailer_sha256\":\"ab\"}";
    const auto line = parseReportLine(old);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->source, "/in/ü a.exe");
    EXPECT_EQ(line->output, "/out/ü a.mp4");
    EXPECT_EQ(line->bytes, 1234);
    EXPECT_DOUBLE_EQ(line->durationSeconds, 0.3);
    ASSERT_TRUE(line->fingerprint.has_value());
    EXPECT_EQ(line->fingerprint->mtimeNs, 1700000000123456789);
    EXPECT_EQ(line->fingerprint->inode, 0);  // matches no file: converted once more
    // A broken base64 or a line cut short is no line.
    for (const std::string& bad : std::vector<std::string>{"{\"source\":\"x\",\"source_b64\":\"!!\",\"status\":\"done\"}",
                                  old.substr(0, old.size() - 1), "{\"source\":\"\\ud800\",\"status\":\"done\"}"})
        EXPECT_FALSE(parseReportLine(bad).has_value()) << bad;
}

// Job lines come from other machines and accounts: whatever a line holds, it is one flat object
// read as such, or no line at all; nothing in it crashes the reader or runs deep.
TEST(BatchNames, OnlyOneWholeObjectIsALine) {
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const struct {
        const char* name;
        std::string line;
        bool isLine;
    } cases[] = {
        {"an object", R"({"source":"/a/b.exe","options":["--time"],"n":3,"x":null,"t":true})", true},
        {"spaces around it", " {\"source\":\"/a\"}  \r", true},
        {"cut short", R"({"source":"/a/b.ex)", false},
        {"two objects", R"({"a":"1"}{"b":"2"})", false},
        {"an array", R"(["source"])", false},
        {"bytes that are not UTF-8 in a text", "{\"source\":\"/a/\xC9\xCF.exe\"}", false},
        {"a lone surrogate", R"({"source":"\ud800"})", false},
        {"brackets 100000 deep", "{\"source\":" + deep + "}", true},
        {"brackets 100000 deep, unclosed", "{\"source\":" + std::string(100000, '['), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fields = parseJsonObject(c.line);
        EXPECT_EQ(fields.has_value(), c.isLine);
        if (fields && fields->count("source")) {
            EXPECT_EQ(textField(*fields, "source").has_value(), fields->at("source").kind == JsonField::Kind::String);
        }
    }
    const auto fields = parseJsonObject(cases[0].line);
    ASSERT_TRUE(fields);
    EXPECT_EQ(textField(*fields, "source"), "/a/b.exe");
    EXPECT_EQ(fields->at("options").strings, std::vector<std::string>{"--time"});
    EXPECT_EQ(integerField(*fields, "n"), 3);
    EXPECT_TRUE(fields->at("t").flag);
}

TEST(BatchNames, MessagesAreCutAtABoundAndSaySo) {
    EXPECT_EQ(cappedText("short", 10), "short");
    // Never in the middle of a character.
    EXPECT_EQ(cappedText("aaü", 3), "aa... (2 more bytes)");
    // A child that says megabytes leaves a few KiB and a count.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    ChildOutput output;
    const std::string chunk(4000, 'x');
    std::uint64_t sent = 0;
    for (int i = 0; i < 250; ++i) {
        sent += static_cast<std::uint64_t>(::write(fds[1], chunk.data(), chunk.size()));
        ASSERT_TRUE(output.readFrom(fds[0]));
    }
    ::close(fds[1]);
    EXPECT_FALSE(output.readFrom(fds[0]));
    EXPECT_EQ(fds[0], -1);
    EXPECT_EQ(output.text.size(), kMaxChildMessages);
    EXPECT_EQ(output.text.size() + output.dropped, sent);
    const std::string messages = childMessages(output, "/in/a.exe");
    EXPECT_LE(messages.size(), kMaxChildMessages + 40);
    EXPECT_NE(messages.find("(" + std::to_string(output.dropped) + " more bytes)"), std::string::npos);
    ReportLine line;
    line.source = "/in/a.exe";
    line.status = "failed";
    line.error = std::string(1 << 20, 'e');
    EXPECT_LT(reportJson(line).size(), kMaxReportError + 400);
}

class CliBatchNamesTest : public CliBatchTest {};

TEST_F(CliBatchNamesTest, AGbkNamedArchiveConvertsResumesAndRunsJobByJob) {
    const std::string gbk = recording("in/" + kGbk + ".exe", 3, 1);
    const std::string invalid = recording("in/\xff\xfe.exe", 2, 2);
    const std::string inGbkFolder = recording("in/" + kGbk + "/x.exe", 2, 3);
    const std::vector<std::string> command{"export", path("in"), "-o", path("out"), "--jobs", "2"};
    auto r = screenreel(command);
    ASSERT_EQ(r.code, kExitOk) << r.describe();
    EXPECT_EQ(keys(tree(path("out"))), (std::vector<std::string>{"%FF%FE.mp4", "上课.mp4", "上课/x.mp4"}));
    std::set<std::string> sources;
    for (const auto& line : reportLines(path("out"))) {
        sources.insert(line.source);
        EXPECT_EQ(line.status, "done") << shownText(line.source);
    }
    EXPECT_EQ(sources, (std::set<std::string>{gbk, invalid, inGbkFolder}));

    // Run again: every source finds its line.
    r = screenreel(command);
    ASSERT_EQ(r.code, kExitOk) << r.describe();
    EXPECT_NE(r.err.find("0 of 3 converted, 3 done before"), std::string::npos) << r.err;

    // The same jobs listed and run one by one.
    r = screenreel({"export", "--list", path("in"), "-o", path("jobs")});
    ASSERT_EQ(r.code, kExitOk) << r.describe();
    std::istringstream lines(lastStdout());
    int jobs = 0;
    for (std::string line; std::getline(lines, line); ++jobs) {
        EXPECT_TRUE(isUtf8(line)) << line;
        const auto one = screenreel({"export", "--job", line});
        EXPECT_EQ(one.code, kExitOk) << one.describe();
    }
    EXPECT_EQ(jobs, 3);
    EXPECT_EQ(tree(path("jobs")), tree(path("out")));
    EXPECT_EQ(settled(path("jobs")), settled(path("out")));
}

}  // namespace
}  // namespace sr::cli
