/*
 * Picks the command named by the first argument and runs it with the remaining ones, returning its
 * exit code. Requests for help or the version are answered here, before a command sees its
 * arguments. usageOf doubles as the list of known commands: run refuses a name it does not know,
 * so the dispatch at the end can treat the last command as the default.
 */
#include <ostream>

#include "app/cli.h"
#include "app/cli_subcommands.h"

#ifndef SCREENREEL_VERSION
// Used when the build defines no version; it must be a string literal, as it is joined to
// neighbouring literals.
#define SCREENREEL_VERSION "0.0.0"
#endif

namespace sr::cli {

namespace {

// The caller picks the stream: io.out when help was asked for, io.err when the usage was wrong.
void printHelp(std::ostream& out) {
    out << "screenreel " SCREENREEL_VERSION " - inspect screen-recording player files and export what they hold\n\n"
           "usage: screenreel COMMAND [ARGS]\n"
           "       screenreel --help | --version\n"
           "       screenreel COMMAND --help | --version\n\n"
           "commands:\n"
        << kInfoUsage << kSoundUsage << kFramesUsage << kExportUsage << kThumbnailUsage << kSheetUsage << kTextUsage
        << "\nSections and frames are counted from 1, as the player's sections menu and control window\n"
           "count them. Output files appear under their names only when complete; an interrupted run\n"
           "(Ctrl-C, SIGTERM, SIGHUP, SIGQUIT) leaves nothing behind, and no output may be the input file.\n"
           "Exit codes: 0 success, 1 the file cannot be read as a player file (or the output cannot be\n"
           "written, or the password is wrong), 2 wrong usage.\n";
}

// A command added here also needs its own line in run, or it would be run as export.
const char* usageOf(const std::string& command) {
    if (command == "info") return kInfoUsage;
    if (command == "sound") return kSoundUsage;
    if (command == "frames") return kFramesUsage;
    if (command == "export") return kExportUsage;
    if (command == "thumbnail") return kThumbnailUsage;
    if (command == "sheet") return kSheetUsage;
    if (command == "text") return kTextUsage;
    return nullptr;
}

}  // namespace

int run(const std::vector<std::string>& args, Io io) {
    if (args.empty()) {
        printHelp(io.err);
        return kExitUsage;
    }
    const std::string& command = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--help" || command == "-h" || command == "help") {
        printHelp(io.out);
        return kExitOk;
    }
    if (command == "--version") {
        io.out << "screenreel " SCREENREEL_VERSION "\n";
        return kExitOk;
    }
    const char* usage = usageOf(command);
    if (!usage) {
        io.err << "screenreel: unknown command '" << command << "'\n\n";
        printHelp(io.err);
        return kExitUsage;
    }
    for (const auto& a : rest) {
        // Later words belong to the command, so info -- --help reaches runInfo.
        if (a == "--") break;
        if (a == "--help" || a == "-h") {
            io.out << usage;
            return kExitOk;
        }
        if (a == "--version") {
            io.out << "screenreel " SCREENREEL_VERSION "\n";
            return kExitOk;
        }
    }
    if (command == "info") return runInfo(rest, io);
    if (command == "sound") return runSound(rest, io);
    if (command == "frames") return runFrames(rest, io);
    if (command == "thumbnail") return runThumbnail(rest, io);
    if (command == "sheet") return runSheet(rest, io);
    if (command == "text") return runText(rest, io);
    // Only export is left, because usageOf has refused unknown names.
    return runExport(rest, io);
}

}  // namespace sr::cli
