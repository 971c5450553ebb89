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
    "usage: screenreel frames FILE -o DIR [--section N] [--from A] [--to B] [--bare] [--clicks] [--time]\n"
    "                         [--password-stdin]\n"
    "  Writes one PNG per frame into DIR (frame-0001.png, ... counted from 1), the picture as the\n"
    "  player shows it at full size: the recording's caption, and the cursor at its recorded position;\n"
    "  --bare leaves the cursor out. --clicks adds the click marks of the frames the section looks up\n"
    "  (when its click lookup is on), --time the play time at the top right, whatever the section's\n"
    "  own settings for them. Every section by default (section-2-frame-0001.png, ... when there are\n"
    "  several), or section N. --from and --to limit the frames (both included). A recording\n"
    "  protected by a play password asks for it on the terminal, or reads it from standard input with\n"
    "  --password-stdin.\n";

inline constexpr const char* kExportUsage =
    "usage: screenreel export FILE OUT.mp4 [--section N] [--from A] [--to B] [--clicks] [--time] [--crf Q]\n"
    "                         [--preset P] [--password-stdin]\n"
    "  Writes the recording as an MP4 video (H.264, with the recorded sound as AAC): every frame as\n"
    "  the player shows it at full size, at its recorded time. Every section one after another, one\n"
    "  chapter each, centred on a canvas of the largest size; or section N. --from and --to limit the\n"
    "  frames of one section (both included). --clicks and --time as for frames. --crf sets the\n"
    "  quality: 0 (lossless) to 51 (smallest), default 23; --preset the encoder's speed against the\n"
    "  file's size: ultrafast (default), superfast, veryfast, ... veryslow. A protected recording asks\n"
    "  for its password as frames does (--password-stdin).\n";

int runInfo(const std::vector<std::string>& args, Io io);
int runSound(const std::vector<std::string>& args, Io io);
int runFrames(const std::vector<std::string>& args, Io io);
int runExport(const std::vector<std::string>& args, Io io);

}  // namespace sr::cli
