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

int runInfo(const std::vector<std::string>& args, Io io);
int runSound(const std::vector<std::string>& args, Io io);

}  // namespace sr::cli
