// `screenreel info FILE [--json]`: what the file holds, read from trailers, settings, headers and
// lists only: no frame is decoded, so no password is asked.

#include <cstdio>
#include <ostream>

#include "app/cli_args.h"
#include "app/cli_common.h"
#include "app/cli_subcommands.h"
#include "base/utf8_text.h"
#include "container/file_summary.h"
#include "container/password.h"

namespace sr::cli {

namespace {

// The lowest byte is red and the highest byte is ignored: 0x00FF8000 gives #0080FF.
std::string colourText(std::uint32_t colour) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    return buf;
}

// Minutes are not carried into hours: 3725042 ms is 62 minutes, 5 seconds and 42 ms, shown as
// 62:05.042.
std::string durationText(std::int64_t ms) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    return buf;
}

// There is no default case, so a compiler can warn when a coding is added without a name.
const char* codingName(SoundCoding c) {
    switch (c) {
        case SoundCoding::Stored: return "stored";
        case SoundCoding::ZlibChunks: return "zlib chunks";
        case SoundCoding::Huffman: return "Huffman";
    }
    return "?";
}

// Warnings about sound or key frames are written inside the section's block and do not affect the
// exit code, which runInfo takes from ok alone.
void writeText(std::ostream& out, const std::string& path, const FileSummary& c) {
    out << shownText(path) << ": " << c.fileSize << " bytes\n";
    out << "kind: " << (c.multiSection ? "multi-section (" + std::to_string(c.sectionCount) + " sections)" : "single recording")
        << '\n';
    out << "access mode: " << static_cast<int>(c.accessMode) << " (" << accessModeName(c.accessMode) << ")\n";
    for (const SectionSummary& r : c.sections) {
        out << "\nsection " << r.index;
        if (!r.name.empty()) out << ": " << shownText(r.name);
        out << "\n  range: " << r.range.start << ".." << r.range.end << '\n';
        // The payload is not used for a section that could not be read: its name, range and error
        // are shown and the loop goes on to the next.
        if (!r.ok) {
            out << "  error: " << shownText(r.error) << '\n';
            continue;
        }
        const SectionPayload& p = r.payload;
        const SectionHeader& h = p.header;
        const DisplaySettings& s = p.settings;
        out << "  data offset: " << p.trailer.dataOffset << ", SectionHeader at " << p.headerPos << '\n';
        out << "  frames: " << h.frameWidth << " x " << h.frameHeight << ", " << h.frameCount << " frames every "
            << h.framePeriod << " ms, duration " << durationText(sectionDurationMs(h)) << '\n';
        out << "  cursor: " << (h.hasCursor() ? "recorded" : "none") << "; block codec: " << s.blockCodec << '\n';
        out << "  sound: ";
        // The order matters, as r.sound is tested before it is dereferenced. Chunked sound is
        // described by its number of chunks, other codings by the length of the WAV. If the
        // payload has sound but r.sound is empty, soundWarning gives the reason.
        if (!p.hasSound()) out << "none";
        else if (r.sound && r.sound->coding == SoundCoding::ZlibChunks)
            out << "codec " << s.soundCodec << " (" << codingName(r.sound->coding) << ", " << r.sound->chunkCount << " chunks)";
        else if (r.sound)
            out << "codec " << s.soundCodec << " (" << codingName(r.sound->coding) << ", WAV of " << r.sound->length << " bytes)";
        else
            out << "codec " << s.soundCodec << " (unreadable: " << shownText(r.soundWarning) << ")";
        out << '\n';
        out << "  key frames: " << r.keyFrames.size();
        if (!r.keyFrames.empty()) {
            out << " (";
            // At most eight frames are listed, counted from 1, while the number before them is the
            // full total. Stored frames 0, 50 and 100 appear as 1, 51, 101. Widening to 64 bits
            // before adding 1 avoids overflow at the largest 32-bit number.
            for (std::size_t i = 0; i < r.keyFrames.size() && i < 8; ++i) out << (i ? ", " : "") << std::int64_t{r.keyFrames[i].frame} + 1;
            if (r.keyFrames.size() > 8) out << ", ...";
            out << ")";
        }
        if (!r.keyFrameWarning.empty()) out << " [" << shownText(r.keyFrameWarning) << "]";
        out << "\n  clicks: " << r.clicks.size() << '\n';
        const Caption& cap = h.caption;
        // The text alone decides whether there is a caption; when it is empty, the font, colour
        // and position are not shown.
        if (cap.text.empty()) {
            out << "  caption: none\n";
        } else {
            out << "  caption: \"" << shownText(cap.text) << "\" at (" << cap.x << ", " << cap.y << "), "
                << shownText(cap.fontName) << " "
                << cap.fontSize << " pt, " << colourText(cap.colour);
            if (cap.bold) out << ", bold";
            if (cap.italic) out << ", italic";
            if (cap.underline) out << ", underline";
            if (cap.strikeOut) out << ", strike-out";
            out << '\n';
        }
        out << "  title: \"" << shownText(s.title()) << "\"\n";
        // left and top are shown only when positionGiven is exactly 1; any other value reads as
        // centred. The settings that follow are printed as raw values.
        out << "  window: colour " << colourText(s.windowColour) << ", maximized " << s.maximized << ", position "
            << (s.positionGiven == 1 ? "(" + std::to_string(s.left) + ", " + std::to_string(s.top) + ")" : "centred")
            << ", bordered " << s.bordered << ", full screen " << s.fullScreen << '\n';
        out << "  playback: loop " << s.loop << ", auto scale " << s.autoScale << ", exit at end " << s.exitAtEnd
            << ", show time " << s.showTime << '\n';
        out << "  menus: menu allowed " << s.menuAllowed << ", control window allowed " << s.controlWindowAllowed
            << ", control window at start " << s.controlWindowAtStart << ", progress window " << s.progressWindow << '\n';
        out << "  clicks: lookup " << s.clickLookup << ", marks " << s.clickMarks << '\n';
    }
}

}  // namespace

int runInfo(const std::vector<std::string>& args, Io io) {
    ParsedArgs pa;
    std::string error;
    if (!parseArgs(args, {"--section"}, {"--json"}, pa, error) || pa.positional.size() != 1) {
        io.err << "screenreel info: " << (error.empty() ? "expects one FILE" : error) << "\n" << kInfoUsage;
        return kExitUsage;
    }
    const std::string& path = pa.positional[0];
    OpenedRecording opened;
    OpeningSteps steps;
    steps.command = "info";
    steps.explain = true;
    steps.allSectionsByDefault = true;
    // The sections are left unread here because summariseFile reads them below, so a bad section
    // becomes one entry in the report and the others are still shown.
    steps.readSections = false;
    steps.unlock = false;
    if (const int code = openRecording(path, pa, steps, io, opened); code != kExitOk) return code;
    const PlayerFile& file = opened.file;
    // -1 stands for no choice of section. With --section the chosen one is taken from the front of
    // the list, which must not be empty then.
    const std::int32_t only = pa.value("--section") ? opened.sections.front() : -1;

    const FileSummary summary = summariseFile(*file.source, file.container, KeyFrameList::AsListed, only);
    bool allOk = true;
    // Errors go out before the report, which is still written in full; one bad section is enough
    // for kExitBadFile.
    for (const SectionSummary& r : summary.sections) {
        if (r.ok) continue;
        allOk = false;
        reportError(io, path, "section " + std::to_string(r.index) + ": " + r.error);
    }
    if (pa.has("--json")) writeFileSummaryJson(io.out, summary);
    else writeText(io.out, path, summary);
    return allOk ? kExitOk : kExitBadFile;
}

}  // namespace sr::cli
