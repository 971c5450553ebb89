#pragma once
// What the tests of the many-recording export share: tiny recordings in a folder tree, the program
// run as a process (the run starts its exports as children of itself), and the report read back.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/cli_batch_report.h"
#include "cli_process.h"
#include "cli_test_directory.h"
#include "export_support.h"

extern char** environ;

namespace sr::cli {

class CliBatchTest : public CliDirectoryTest {
protected:
    // A recording of `frames` tiny frames at `path` (folders made as needed).
    std::string recording(const std::string& name, std::int32_t frames = 3, std::uint32_t seed = 1,
                          std::int32_t side = 32) {
        std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
        sr::testing::PictureSection s;
        s.width = side;
        s.height = side;
        s.frames = frames;
        s.seed = seed;
        return sr::testing::writeFile(path(name), sr::testing::singleFile(s));
    }
    std::string other(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
        std::ofstream(path(name), std::ios::binary) << text;
        return path(name);
    }

    // `screenreel args...` with `input` on its standard input.
    ProcessOutcome screenreel(const std::vector<std::string>& args, const std::string& input = "") {
        std::ofstream(path("stdin.txt"), std::ios::binary) << input;
        std::vector<std::string> words{"-c", "exec \"$0\" \"$@\" < \"$STDIN_FILE\"", SR_CLI_BINARY};
        words.insert(words.end(), args.begin(), args.end());
        ::setenv("STDIN_FILE", path("stdin.txt").c_str(), 1);
        ProcessOptions options;
        options.errFile = path("stderr.txt");
        options.stdoutFd = ::open(path("stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        auto outcome = runProcess("/bin/sh", words, options);
        ::close(options.stdoutFd);
        std::filesystem::remove(path("stdin.txt"));
        return outcome;
    }
    std::string lastStdout() const { return readText(path("stdout.txt")); }

    // The report's lines in order.
    static std::vector<ReportLine> reportLines(const std::string& outdir) {
        std::vector<ReportLine> lines;
        std::ifstream in(outdir + "/screenreel-export.jsonl");
        for (std::string text; std::getline(in, text);) {
            auto line = parseReportLine(text);
            EXPECT_TRUE(line.has_value()) << text;
            if (line) lines.push_back(*line);
        }
        return lines;
    }
    // The last line of each source, as a text with the time taken and the folders left out, so
    // that runs into different folders compare.
    std::map<std::string, std::string> settled(const std::string& outdir) const {
        std::map<std::string, std::string> last;
        for (ReportLine line : reportLines(outdir)) {
            line.seconds = 0;
            line.source = std::filesystem::relative(line.source, dir_).string();
            line.output = std::filesystem::relative(line.output, outdir).string();
            if (line.status == "skipped") {  // a repeat of the earlier "done"
                line.status = "done";
                line.error.clear();
            }
            last[line.source] = reportJson(line);
        }
        return last;
    }
    // The files under `folder` (relative) with their contents.
    static std::map<std::string, std::string> tree(const std::string& folder, bool withReport = false) {
        std::map<std::string, std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
            const std::string rel = std::filesystem::relative(e.path(), folder).string();
            if (!e.is_regular_file() || (!withReport && rel == "screenreel-export.jsonl")) continue;
            files[rel] = readText(e.path().string());
        }
        return files;
    }
    static std::vector<std::string> keys(const std::map<std::string, std::string>& m) {
        std::vector<std::string> k;
        for (const auto& [key, value] : m) k.push_back(key);
        return k;
    }
};

}  // namespace sr::cli
