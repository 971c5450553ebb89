#include <ostream>

#include "app/cli.h"
#include "app/cli_subcommands.h"

#ifndef SCREENREEL_VERSION
#define SCREENREEL_VERSION "0.0.0"
#endif

namespace sr::cli {

namespace {

void printHelp(std::ostream& out) {
    out << "screenreel " SCREENREEL_VERSION " - inspect screen-recording player files and export what they hold\n\n"
           "usage: screenreel COMMAND [ARGS]\n"
           "       screenreel --help | --version\n\n"
           "commands:\n"
        << kInfoUsage << kSoundUsage << kFramesUsage << kExportUsage
        << "\nSections are counted from 1, as the player's sections menu counts them.\n"
           "Exit codes: 0 success, 1 the file cannot be read as a player file (or the output cannot be\n"
           "written), 2 wrong usage.\n";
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
    for (const auto& a : rest) {
        if (a == "--help" || a == "-h") {
            if (command == "info") io.out << kInfoUsage;
            else if (command == "sound") io.out << kSoundUsage;
            else if (command == "frames") io.out << kFramesUsage;
            else if (command == "export") io.out << kExportUsage;
            else break;
            return kExitOk;
        }
    }
    if (command == "info") return runInfo(rest, io);
    if (command == "sound") return runSound(rest, io);
    if (command == "frames") return runFrames(rest, io);
    if (command == "export") return runExport(rest, io);
    io.err << "screenreel: unknown command '" << command << "'\n\n";
    printHelp(io.err);
    return kExitUsage;
}

}  // namespace sr::cli
