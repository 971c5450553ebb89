/*
 * Declares a handler for each subcommand together with the usage text that belongs to it. A
 * handler takes its arguments and the Io streams and returns an exit code. When the arguments
 * cannot be parsed, the handlers for sound, sheet and text print a one-line reason and then their
 * usage text on err, and return kExitUsage. The texts are plain constants, so the defaults and
 * limits quoted in them have to be kept equal to the handlers' own by hand.
 */
#pragma once
// The subcommands of `screenreel` and their usage texts.

#include <string>
#include <vector>

#include "app/cli.h"

namespace sr::cli {

// Adjacent literals are joined with nothing between them, so each line carries its own newline.
// The last line needs one too, because a text is streamed without anything added after it.
inline constexpr const char* kInfoUsage =
    "usage: screenreel info FILE [--section N] [--json]\n"
    "  Lists the recordings in FILE: kind, access mode and, per section, its range, frame size,\n"
    "  frame count and period, cursor, codecs, sound, key frames, clicks, caption and settings.\n"
    "  Key frames and clicks are counted from 1. --json writes the same as JSON. Decodes no\n"
    "  frame, so it never asks for a password.\n";

// runSound also takes --output, which it looks at when -o is absent, and it refuses -o - while
// standard output is a terminal.
inline constexpr const char* kSoundUsage =
    "usage: screenreel sound FILE -o OUT.wav [--section N] [--password-stdin]\n"
    "  Writes the recorded sound of section N (default 1) as the WAV file it is stored as; -o -\n"
    "  writes it to standard output. A recording protected by a play password asks for it on the\n"
    "  terminal, or reads it from standard input with --password-stdin.\n";

// Numbers shown to people start at 1 while the code counts from 0, so frame-0001.png is the
// picture of frame 0.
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

// The text contains a literal %XX, so it must be streamed as it is and not handed to a
// printf-style function as the format. writeExportText builds the kind of .vtt described here: it
// follows an ExportChoice, and writeVtt cuts the cues to the chosen frames, so a section's cue
// times are counted from its first chosen frame.
inline constexpr const char* kExportUsage =
    "usage: screenreel export FILE -o OUT.mp4 [--section N] [--from A] [--to B] [--clicks] [--time] [--crf Q]\n"
    "                         [--preset P] [--text] [--password-stdin]\n"
    "       screenreel export FILE OUT.mp4 [OPTIONS]\n"
    "  Writes the recording as a video (H.264, with the recorded sound as AAC): every frame as the\n"
    "  player shows it at full size, at its recorded time. OUT's extension picks the container:\n"
    "  .mp4, .mkv (Matroska) or .mov (QuickTime). Every section one after another, one chapter each,\n"
    "  centred on a canvas of the largest size; or section N. --from and --to limit the frames of one\n"
    "  section (both included). --clicks and --time as for frames. --crf sets the quality: 0\n"
    "  (lossless) to 51 (smallest), default 23; --preset the encoder's speed against the file's size:\n"
    "  ultrafast (default), superfast, veryfast, faster, fast, medium, slow, slower, veryslow. A\n"
    "  protected recording asks for its password as frames does (--password-stdin). --text also\n"
    "  writes the text shown (as `text` reads it, English and Chinese) as WebVTT in OUT.vtt beside it.\n"
    "       screenreel export DIR|FILE... -o OUTDIR [--jobs N] [--sheet] [--text] [--stop-on-error] [--crf Q]\n"
    "                         [--preset P] [--clicks] [--time] [--password-stdin]\n"
    "  Converts every player file found in the folders (walked recursively; other files are skipped\n"
    "  and counted) and the files given, N at once (default: the number of cores), each to OUTDIR\n"
    "  under its path relative to its input with the extension .mp4; when two sources would share a\n"
    "  name, the later one in path order keeps its whole file name (lesson.exe.mp4), then -2, -3, ...\n"
    "  --sheet also writes a contact sheet (.png) beside each video, --text its text (.vtt).\n"
    "  OUTDIR/screenreel-export.jsonl gets a JSON line per recording: source, output, sections, frames, duration, bytes, seconds,\n"
    "  status (done, skipped, failed, protected) and error. Running the same command again skips what\n"
    "  was converted from the same bytes with the same options and redoes the rest. Protected\n"
    "  recordings are skipped unless --password-stdin gives a password (used for all of them).\n"
    "  --stop-on-error starts no new export after a failure. Exit code 1 when any recording failed.\n"
    "  Names are kept as the file system's bytes; a name that is not UTF-8 gets its GBK reading in\n"
    "  OUTDIR (else %XX for each odd byte) and a _b64 field in the report. A file link is followed\n"
    "  only to a file inside its folder; folder links, FIFOs and devices are skipped; folders more\n"
    "  than 256 deep and paths beyond PATH_MAX are reported as failed. Links inside OUTDIR are never\n"
    "  followed.\n"
    "       screenreel export --list DIR|FILE... -o OUTDIR [OPTIONS]\n"
    "       screenreel export --job LINE [--password-stdin]\n"
    "  --list prints the jobs, one JSON line each; --job runs one of them, writing its video and\n"
    "  report line as the whole run would (for GNU parallel, a Slurm array or a Kubernetes Job).\n"
    "  A job line is as powerful as a command line: run only lines you made. It is refused unless its\n"
    "  source is an absolute path, its report is OUTDIR/screenreel-export.jsonl and its output a\n"
    "  video (.mp4, .mkv, .mov) inside that OUTDIR.\n";

// "Empty" has the sense of isEmptyPicture: one colour throughout, whichever colour that is.
// Fitting as scaledToFit does it turns 1920 x 1080 into 256 x 144 and leaves 200 x 100 as it is.
inline constexpr const char* kThumbnailUsage =
    "usage: screenreel thumbnail FILE OUT.png [--size N]\n"
    "  Writes the picture a file manager shows for FILE: the first frame of section 1 whose picture is\n"
    "  no longer empty (else frame 0), without the cursor, scaled to fit N x N pixels (default 256,\n"
    "  never enlarged) with its aspect ratio kept. A file that holds no recording, or a recording\n"
    "  protected by a play password, gets no thumbnail.\n";

// The defaults and the limit repeat kDefaultColumns, kDefaultWidth and kMaxCells in cli_sheet.cpp.
// With 4 columns, two rows are 8 cells, so a section with 7 key frames gets up to 12 evenly spaced
// frames instead, which is three rows.
inline constexpr const char* kSheetUsage =
    "usage: screenreel sheet FILE OUT.png [--section N] [--columns C] [--width W] [--password-stdin]\n"
    "  Writes a contact sheet of section N (default 1): its key frames (or evenly spaced frames when\n"
    "  it has fewer than two rows of them; at most 120) in C columns (default 4) on a picture W pixels\n"
    "  wide (default 1280), each labelled with its frame number and time, the recording's title on\n"
    "  top. A protected recording asks for its password as frames does (--password-stdin).\n";

// The default languages repeat the fallback in runText. The two formats count time differently:
// start_ms and end_ms in the JSON run from the start of the entry's own section, while the WebVTT
// cues add the length of the sections read before it. runText refuses the two options together.
inline constexpr const char* kTextUsage =
    "usage: screenreel text FILE [-o OUT] [--section N] [--json | --vtt] [--lang L] [--password-stdin]\n"
    "  Reads the text shown in the recording (Tesseract): each line once for each time it was shown,\n"
    "  with its section, first and last frame (counted from 1), the time it was shown, its place\n"
    "  (x,y width x height) and Tesseract's confidence. Only what changed is read, once it has stayed\n"
    "  unchanged for a moment. --json writes a JSON line per entry (text, section, first_frame,\n"
    "  last_frame, start_ms, end_ms, rect, confidence); --vtt WebVTT cues timed as `export` times the\n"
    "  sections one after another. Every section by default, or section N. --lang names the\n"
    "  languages (default eng+chi_sim; each needs its Debian package tesseract-ocr-LANG). -o writes\n"
    "  the text into OUT instead of standard output. A protected recording asks for its password as\n"
    "  frames does (--password-stdin).\n";

// args holds what follows the subcommand's name: runSound and runText accept exactly one
// positional argument, so a name left in front would be refused.
int runInfo(const std::vector<std::string>& args, Io io);
int runSound(const std::vector<std::string>& args, Io io);
int runFrames(const std::vector<std::string>& args, Io io);
int runExport(const std::vector<std::string>& args, Io io);
int runThumbnail(const std::vector<std::string>& args, Io io);
// When blocks cannot be decoded the sheet is still written and the result is kExitBadFile, so that
// code does not prove that there is no output.
int runSheet(const std::vector<std::string>& args, Io io);
// Undecodable blocks have the same effect here: the text that could be read is still written, and
// the result is kExitBadFile.
int runText(const std::vector<std::string>& args, Io io);

}  // namespace sr::cli
