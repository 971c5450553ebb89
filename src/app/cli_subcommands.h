#pragma once
// The subcommands of `screenreel` and their usage texts.

#include <string>
#include <vector>

#include "app/cli.h"

namespace sr::cli {

inline constexpr const char* kInfoUsage =
    "usage: screenreel info FILE [--section N] [--json]\n"
    "  Lists the recordings in FILE: kind, access mode and, per section, its range, frame size,\n"
    "  frame count and period, cursor, codecs, sound, key frames, clicks, caption and settings.\n";

inline constexpr const char* kSoundUsage =
    "usage: screenreel sound FILE [--section N] -o OUT.wav\n"
    "  Writes the recorded sound of section N (counted from 1; default 1) as a WAV file.\n";

inline constexpr const char* kFramesUsage =
    "usage: screenreel frames FILE -o DIR [--section N] [--from A] [--to B] [--bare] [--password-stdin]\n"
    "  Writes one PNG per frame into DIR (frame-0001.png, ... counted from 1), the picture as shown\n"
    "  with the cursor at its recorded position; --bare leaves the cursor out. Every section by\n"
    "  default (section-2-frame-0001.png, ... when there are several), or section N. --from and --to\n"
    "  limit the frames (both included). A recording protected by a play password asks for it on the\n"
    "  terminal, or reads it from standard input with --password-stdin.\n";

int runInfo(const std::vector<std::string>& args, Io io);
int runSound(const std::vector<std::string>& args, Io io);
int runFrames(const std::vector<std::string>& args, Io io);

}  // namespace sr::cli
