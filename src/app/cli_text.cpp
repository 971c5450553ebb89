// `screenreel text FILE [-o OUT] [--section N] [--json | --vtt] [--lang L] [--password-stdin]`: the text
// shown in a recording, each line once per time it was shown, with where and when. What to read is
// found from the frames' changes (src/text); Tesseract reads it.

#include "app/cli_text.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>
#include <sstream>

#include "app/cli_args.h"
#include "app/cli_common.h"
#include "app/cli_password.h"
#include "app/cli_progress.h"
#include "app/cli_subcommands.h"
#include "app/output_file.h"
#include "base/json_writer.h"
#include "base/utf8_text.h"
#include "container/section.h"
#include "engine/full_size_view.h"
#include "qt/qt_painter.h"
#include "text/line_text.h"
#include "text/picture_changes.h"
#include "text/tesseract_reader.h"

namespace sr::cli {

// Plays the section from its first frame to its last, collects which areas changed, and lets
// ShownText decide what the reader has to look at. An error on the way discards the entries found
// so far. pixelsRead is added to, not set, so one counter can run over several sections.
Result<std::vector<text::TextEntry>> readSectionText(const ByteSource& file, const SectionPayload& section,
                                                     const BlockAccess& access, text::TextReader& reader,
                                                     const std::function<void(std::int32_t, std::int32_t)>& progress,
                                                     const FrameReaderHooks& problemHooks, std::int64_t* pixelsRead) {
    const SectionHeader& header = section.header;
    // The product is taken in 64 bits, since 65536 x 65536 no longer fits in 32. The check comes
    // before any frame is drawn, so an oversized section costs nothing.
    if (std::int64_t{header.frameWidth} * header.frameHeight > kMaxTextFramePixels)
        return makeError("its frames of " + std::to_string(header.frameWidth) + " x " + std::to_string(header.frameHeight) +
                             " pixels are larger than text is read from (" + std::to_string(kMaxTextFramePixels) +
                             " pixels at most)",
                         ErrorKind::Unsupported);
    // The frame without cursor, click marks or time: only what the recording itself shows (and its
    // caption) is text of the lesson.
    engine::FullSizeOverlays overlays;
    overlays.cursor = false;
    const auto painter = qt::makeQtPainter();
    // Text drawing is prepared only when this caption will be drawn, so a section without one
    // cannot fail here.
    if (engine::drawsText(header.caption, overlays)) SR_TRY(painter->prepareText());
    text::PictureChanges changes;
    // Working on a copy keeps the caller's failure hooks in force while blockDrawn is replaced by
    // the one below.
    FrameReaderHooks hooks = problemHooks;
    // The hook holds changes by reference, so changes must live as long as pictures does.
    hooks.blockDrawn = [&](const DrawnBlock& b) {
        changes.blockDrawn({b.left, b.top, b.picture->width, b.picture->height});
    };
    engine::FullSizePictures pictures(file, section, access, overlays, *painter, hooks);
    text::ShownText shown(reader, text::readingSettingsFor(header.framePeriod));
    const std::int32_t count = header.frameCount;
    for (std::int32_t n = 0; n < count; ++n) {
        // The order matters: readNext draws frame n and passes its blocks to changes through the
        // hook, take then hands over what changed in this picture, and only after that can
        // ShownText judge the frame.
        SR_TRY(pictures.readNext());
        const Bitmap& picture = pictures.picture();
        const auto changed = changes.take(picture);
        SR_TRY(shown.frame(n, picture, changed));
        if (progress) progress(n + 1, count);
    }
    // finish needs the last picture, which exists only if at least one frame was read.
    if (count > 0) SR_TRY(shown.finish(pictures.picture()));
    if (pixelsRead) *pixelsRead += shown.pixelsRead();
    return shown.entries();
}

// Any failure returns before commit, so a text that was only partly written does not become the
// target.
Result<void> writeTextFile(const std::string& target, const std::string& text,
                           const std::optional<FileIdentity>& input) {
    OutputFile out = SR_TRY(OutputFile::create(target, input));
    SR_TRY(out.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
    return out.commit();
}

// Reads the text of the sections in the export plan and writes it as one WebVTT file. Each section
// is read in full even when the choice takes only some of its frames; writeVtt does the cutting.
// The file is created last, so a section that fails leaves no output.
Result<void> writeExportText(const ByteSource& file, const ContainerInfo& container, const BlockAccess& access,
                             const engine::ExportChoice& choice, text::TextReader& reader,
                             const std::string& target, const std::optional<FileIdentity>& input,
                             const std::function<void(std::int64_t, std::int64_t)>& progress) {
    const engine::ExportPlan plan = SR_TRY(engine::planExport(file, container, access, choice));
    std::int64_t total = 0, before = 0;
    for (const auto& s : plan.sections) total += s.payload.header.frameCount;
    std::vector<TimedText> timed;
    for (const auto& s : plan.sections) {
        const std::string where = engine::sectionName(s.index);
        // The callback sees before by reference, and before moves on only after the section is
        // done. With sections of 100 and 50 frames, frame 20 of the second reports 120 of 150.
        auto entries = readSectionText(file, s.payload, access, reader, [&](std::int32_t done, std::int32_t) {
            if (progress) progress(before + done, total);
        }, {});
        before += s.payload.header.frameCount;
        if (!entries) return makeError(where + ": " + entries.error().message, entries.error().kind);
        timed.push_back({s.startMs, s.period, s.first, s.last, std::move(*entries)});
    }
    std::ostringstream vtt;
    writeVtt(vtt, timed);
    return writeTextFile(target, vtt.str(), input);
}

namespace {

// "0:01:02.345", as WebVTT wants hours, minutes, seconds and milliseconds.
std::string vttTime(std::int64_t ms) {
    char buf[40];
    // 3723045 ms gives 01:02:03.045. The hours are not wrapped, so they may grow beyond two
    // digits.
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return buf;
}

// "1:02.3": minutes, seconds and tenths, for people.
std::string shortTime(std::int64_t ms) {
    char buf[40];
    // Tenths are cut off, not rounded: 62399 ms gives 1:02.3. There is no hours field, so an hour
    // and two minutes show as 62 minutes.
    std::snprintf(buf, sizeof buf, "%lld:%02lld.%lld", static_cast<long long>(ms / 60000),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms / 100 % 10));
    return buf;
}

// A cue's text: & and < would start markup, and "-->" must not appear in it.
std::string vttEscape(const std::string& text) {
    std::string out;
    // Going through the characters once means that the & of an inserted entity is not escaped
    // again: "a<b & c" becomes "a&lt;b &amp; c". Escaping every > turns "-->" into "--&gt;".
    for (char c : withoutControls(text)) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

}  // namespace

// Gathers the cues of all sections first, because they are written in order of start time. The
// cues point into the entries of sections, which must stay unchanged until they are written.
void writeVtt(std::ostream& out, const std::vector<TimedText>& sections) {
    struct Cue {
        std::int64_t start, end;
        const text::TextEntry* entry;
    };
    std::vector<Cue> cues;
    for (const auto& s : sections) {
        for (const auto& e : s.entries) {
            // An entry is cut to the section's chosen frames and its time counted from the first
            // of them. With frames 10 to 19 chosen, a period of 100 and a start of 5000, an entry
            // on frames 5 to 12 is cut to 10 to 12 and runs from 5000 to 5300. The last frame
            // counts in full, hence the + 1.
            const std::int32_t first = std::max(e.firstFrame, s.first), last = std::min(e.lastFrame, s.last);
            // Nothing of this entry falls within the chosen frames.
            if (first > last) continue;
            cues.push_back({s.startMs + std::int64_t{first - s.first} * s.period,
                            s.startMs + std::int64_t{last - s.first + 1} * s.period, &e});
        }
    }
    // A stable sort keeps cues that start together in the order of their entries.
    std::stable_sort(cues.begin(), cues.end(), [](const Cue& a, const Cue& b) { return a.start < b.start; });
    out << "WEBVTT\n";
    for (const auto& c : cues)
        out << '\n' << vttTime(c.start) << " --> " << vttTime(c.end) << '\n' << vttEscape(c.entry->text) << '\n';
}

// Checks run from cheap to costly: arguments, output path, the file and its sections, the
// languages, the password, and only then the reading of frames. Plain text and JSON are written
// section by section, WebVTT after the last one.
int runText(const std::vector<std::string>& args, Io io) {
    ParsedArgs pa;
    std::string error;
    if (!parseArgs(args, {"--section", "--lang", "-o", "--output"}, {"--json", "--vtt", "--password-stdin"}, pa, error) ||
        pa.positional.size() != 1) {
        io.err << "screenreel text: " << (error.empty() ? "expects one FILE" : error) << "\n" << kTextUsage;
        return kExitUsage;
    }
    if (pa.has("--json") && pa.has("--vtt")) {
        io.err << "screenreel text: --json and --vtt cannot be used together\n" << kTextUsage;
        return kExitUsage;
    }
    const std::string languages = pa.value("--lang").value_or("eng+chi_sim");
    if (text::languageList(languages).empty()) {
        io.err << "screenreel text: --lang takes Tesseract's language names joined by +, such as eng+chi_sim\n";
        return kExitUsage;
    }
    const std::string& path = pa.positional[0];
    auto outPath = pa.value("-o");
    if (!outPath) outPath = pa.value("--output");
    if (outPath && outPath->empty()) {
        io.err << "screenreel text: -o needs a file name\n" << kTextUsage;
        return kExitUsage;
    }
    std::optional<FileIdentity> input;
    // Checked before the long reading starts. The identity put into input is used again when
    // writeTextFile creates the output.
    if (outPath && !outputIsNotInput(path, *outPath, io, input)) return kExitBadFile;
    PlayerFile file;
    if (!openOrReport(path, io, file)) return kExitBadFile;

    std::vector<std::int32_t> sections;
    if (pa.value("--section")) {
        std::int32_t index = 0;
        if (!sectionOption(pa, file.container, "text", io, index)) return kExitUsage;
        sections.push_back(index);
    } else {
        for (std::int32_t i = 0; i < file.container.sectionCount; ++i) sections.push_back(i);
    }
    // All chosen sections are parsed before the first frame is read, so a damaged later one is
    // reported before any text has been written.
    std::vector<SectionPayload> payloads;
    for (std::int32_t index : sections) {
        auto payload = readSection(*file.source, file.container.sections[static_cast<std::size_t>(index)].range);
        if (!payload) {
            reportError(io, path, "section " + std::to_string(index + 1) + ": " + payload.error().message);
            return kExitBadFile;
        }
        payloads.push_back(std::move(*payload));
    }
    // The languages are checked before a password is asked: a missing pack is the machine's fault.
    auto reader = text::TesseractReader::open(languages);
    if (!reader) {
        io.err << "screenreel text: " << reader.error().message << '\n';
        return kExitBadFile;
    }
    auto access = unlockRecording(file.container, pa.has("--password-stdin"), io, path);
    if (!access) return kExitBadFile;

    // With -o the text goes to the file, complete or not at all.
    std::ostringstream buffered;
    // When a later section fails, standard output already holds the text of the earlier ones,
    // whereas with -o the buffer is dropped and no file is written.
    std::ostream& out = outPath ? buffered : io.out;
    ProblemLines problems(io, path);
    std::int64_t blockFailures = 0;
    std::vector<TimedText> timed;
    // Where the current section starts when the sections are played one after another: after 600
    // frames of 100 ms the next one starts at 60000.
    std::int64_t startMs = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const std::int32_t index = sections[i];
        const std::string where = "section " + std::to_string(index + 1);
        FrameReaderHooks hooks;
        // A failed block is counted and reading goes on; the count decides the exit code at the
        // end. Cursor failures are reported but not counted, as the cursor is not drawn into the
        // pictures that are read.
        hooks.blockFailed = [&](const BlockFailure& f) {
            ++blockFailures;
            problems.report(engine::problemText(where, f));
        };
        hooks.cursorFailed = [&](const CursorFailure& f) { problems.report(engine::problemText(where, f)); };
        const SectionHeader& header = payloads[i].header;
        // Created anew for each section, so speed and time left refer to that section alone.
        ProgressLine bar(io.err, io.errIsTerminal, sections.size() > 1 ? where : "text", "frames");
        auto entries = readSectionText(*file.source, payloads[i], *access, **reader,
                                       [&](std::int32_t done, std::int32_t total) {
                                           bar.update(done, total, std::int64_t{done} * header.framePeriod,
                                                      std::int64_t{total} * header.framePeriod);
                                       },
                                       hooks);
        bar.finish();
        if (!entries) {
            reportError(io, path, where + ": " + entries.error().message);
            return kExitBadFile;
        }
        TimedText t;
        t.startMs = startMs;
        t.period = header.framePeriod;
        t.first = 0;
        // Keeps last from becoming -1 for a section without frames.
        t.last = std::max(0, header.frameCount - 1);
        t.entries = std::move(*entries);
        startMs += std::int64_t{header.frameCount} * header.framePeriod;
        if (pa.has("--json")) {
            // Frames are printed from 1, and the end is the moment after the last frame: an entry
            // on frames 9 to 19 with a period of 100 gives first_frame 10, last_frame 20, start_ms
            // 900 and end_ms 2000.
            for (const auto& e : t.entries) {
                out << "{\"text\": \"" << jsonEscape(e.text) << "\", \"section\": " << index + 1
                       << ", \"first_frame\": " << e.firstFrame + 1 << ", \"last_frame\": " << e.lastFrame + 1
                       << ", \"start_ms\": " << std::int64_t{e.firstFrame} * header.framePeriod
                       << ", \"end_ms\": " << std::int64_t{e.lastFrame + 1} * header.framePeriod << ", \"rect\": {\"x\": "
                       << e.rect.x << ", \"y\": " << e.rect.y << ", \"width\": " << e.rect.width
                       << ", \"height\": " << e.rect.height << "}, \"confidence\": " << e.confidence << "}\n";
            }
        } else if (!pa.has("--vtt")) {
            for (const auto& e : t.entries) {
                out << where << ", frames " << e.firstFrame + 1 << "-" << e.lastFrame + 1 << " ("
                       << shortTime(std::int64_t{e.firstFrame} * header.framePeriod) << "-"
                       << shortTime(std::int64_t{e.lastFrame + 1} * header.framePeriod) << "), at " << e.rect.x << ","
                       << e.rect.y << " " << e.rect.width << "x" << e.rect.height << ", " << e.confidence
                       << "%: " << shownText(e.text) << '\n';
            }
        }
        // Lets whoever reads a pipe see each section's lines as soon as it is done.
        out.flush();
        timed.push_back(std::move(t));
    }
    if (pa.has("--vtt")) writeVtt(out, timed);
    problems.finish();
    if (outPath) {
        // The file is written before failed blocks are judged, so the text that could be read is
        // kept even though the command then returns kExitBadFile.
        if (auto written = writeTextFile(*outPath, buffered.str(), input); !written) {
            reportMessage(io, written.error().message);
            return kExitBadFile;
        }
    }
    if (blockFailures) {
        reportError(io, path,
                    countText(blockFailures, "block", "blocks") +
                        (blockFailures == 1 ? " could not be decoded and was" : " could not be decoded and were") +
                        " not read");
        return kExitBadFile;
    }
    return kExitOk;
}

}  // namespace sr::cli
