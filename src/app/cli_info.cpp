// `screenreel info FILE [--json]`: what the file holds, read from trailers, settings, headers and
// lists only: no frame is decoded, so no password is asked.

#include <cstdio>
#include <ostream>

#include "app/cli_args.h"
#include "app/cli_common.h"
#include "app/cli_subcommands.h"
#include "base/json_writer.h"
#include "base/utf8_text.h"
#include "container/section.h"
#include "container/sound.h"

namespace sr::cli {

namespace {

struct SectionReport {
    std::int32_t index = 0;  // 1-based
    std::string name;
    SectionRange range;
    bool ok = false;
    std::string error;
    SectionPayload payload;
    std::vector<KeyFrame> keyFrames;
    std::string keyFrameWarning;
    struct Click {
        std::int32_t frame, x, y, kind;
    };
    std::vector<Click> clicks;
    std::int32_t unreadableClicks = 0;
    std::optional<SoundHead> sound;
    std::string soundWarning;
};

SectionReport inspect(const ByteSource& file, const SectionEntry& entry, std::int32_t index) {
    SectionReport r;
    r.index = index;
    r.name = entry.name;
    r.range = entry.range;
    auto payload = readSection(file, entry.range);
    if (!payload) {
        r.error = payload.error().message;
        return r;
    }
    r.ok = true;
    r.payload = std::move(payload.value());
    if (auto kf = r.payload.keyFrames()) r.keyFrames = std::move(kf.value());
    else r.keyFrameWarning = kf.error().message;
    for (const ClickEntry& c : r.payload.clickEntries()) {
        SectionReport::Click click{};
        if (parseDecimal(c.frameLine, click.frame) && parseDecimal(c.xLine, click.x) && parseDecimal(c.yLine, click.y) &&
            parseDecimal(c.kindLine, click.kind))
            r.clicks.push_back(click);
        else
            ++r.unreadableClicks;
    }
    if (r.payload.hasSound()) {
        auto head = readSoundHead(file, r.payload);
        if (head) r.sound = head.value();
        else r.soundWarning = head.error().message;
    }
    return r;
}

std::string colourText(std::uint32_t colour) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    return buf;
}

std::string durationText(std::int64_t ms) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld:%02lld.%03lld", static_cast<long long>(ms / 60000),
                  static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    return buf;
}

const char* codingName(SoundCoding c) {
    switch (c) {
        case SoundCoding::Stored: return "stored";
        case SoundCoding::ZlibChunks: return "zlib chunks";
        case SoundCoding::Huffman: return "Huffman";
    }
    return "?";
}

std::int64_t durationMs(const SectionHeader& h) {
    return static_cast<std::int64_t>(h.frameCount) * h.framePeriod;
}

void writeSettingsJson(JsonWriter& j, const DisplaySettings& s) {
    j.key("settings").beginObject();
    j.field("window_colour", s.windowColour)
        .field("maximized", s.maximized)
        .field("position_given", s.positionGiven)
        .field("left", s.left)
        .field("top", s.top)
        .field("bordered", s.bordered)
        .field("loop", s.loop)
        .field("auto_scale", s.autoScale)
        .field("exit_at_end", s.exitAtEnd)
        .field("show_time", s.showTime)
        .field("full_screen", s.fullScreen)
        .field("menu_allowed", s.menuAllowed)
        .field("control_window_allowed", s.controlWindowAllowed)
        .field("control_window_at_start", s.controlWindowAtStart)
        .field("title", s.title())
        .field("block_codec", s.blockCodec)
        .field("sound_codec", s.soundCodec)
        .field("progress_window", s.progressWindow)
        .field("click_lookup", s.clickLookup)
        .field("click_marks", s.clickMarks);
    j.endObject();
}

void writeJson(std::ostream& out, const ContainerInfo& c, const std::vector<SectionReport>& reports) {
    JsonWriter j(out);
    j.beginObject();
    j.field("kind", c.multiSection ? "multi" : "single");
    j.field("access_mode", static_cast<std::int32_t>(c.accessMode));
    j.field("file_size", c.fileSize);
    j.key("sections").beginArray();
    for (const SectionReport& r : reports) {
        j.beginObject();
        j.field("index", r.index).field("name", r.name).field("start", r.range.start).field("end", r.range.end);
        if (!r.ok) {
            j.field("error", r.error);
            j.endObject();
            continue;
        }
        const SectionPayload& p = r.payload;
        const SectionHeader& h = p.header;
        j.field("data_offset", p.trailer.dataOffset)
            .field("header_offset", p.headerPos)
            .field("frame_width", h.frameWidth)
            .field("frame_height", h.frameHeight)
            .field("frame_count", h.frameCount)
            .field("frame_period_ms", h.framePeriod)
            .field("duration_ms", durationMs(h))
            .field("cursor", h.hasCursor())
            .field("block_codec", p.settings.blockCodec)
            .field("sound_codec", p.settings.soundCodec)
            .field("has_sound", p.hasSound());
        if (r.sound) {
            if (r.sound->coding == SoundCoding::ZlibChunks) j.field("sound_chunks", r.sound->chunkCount);
            else j.field("sound_length", r.sound->length);
        }
        j.key("key_frames").beginArray();
        // Frames counted from 1, as everywhere else.
        for (const KeyFrame& k : r.keyFrames) j.inlineObject({{"frame", std::int64_t{k.frame} + 1}, {"offset", k.offset}});
        j.endArray();
        j.key("clicks").beginArray();
        for (const auto& k : r.clicks)
            j.inlineObject({{"frame", std::int64_t{k.frame} + 1}, {"x", k.x}, {"y", k.y}, {"kind", k.kind}});
        j.endArray();
        const Caption& cap = h.caption;
        j.key("caption").beginObject();
        j.field("text", cap.text)
            .field("x", cap.x)
            .field("y", cap.y)
            .field("font_name", cap.fontName)
            .field("font_size", cap.fontSize)
            .field("colour", cap.colour)
            .field("bold", cap.bold)
            .field("italic", cap.italic)
            .field("underline", cap.underline)
            .field("strike_out", cap.strikeOut);
        j.endObject();
        writeSettingsJson(j, p.settings);
        std::vector<std::string> warnings;
        if (!r.keyFrameWarning.empty()) warnings.push_back("KeyFrameIndex: " + r.keyFrameWarning);
        if (r.unreadableClicks) warnings.push_back(std::to_string(r.unreadableClicks) + " ClickList entries are not numeric");
        if (!r.soundWarning.empty()) warnings.push_back("sound: " + r.soundWarning);
        if (!warnings.empty()) {
            j.key("warnings").beginArray();
            for (const auto& w : warnings) j.value(w);
            j.endArray();
        }
        j.endObject();
    }
    j.endArray();
    j.endObject();
}

void writeText(std::ostream& out, const std::string& path, const ContainerInfo& c,
               const std::vector<SectionReport>& reports) {
    out << shownText(path) << ": " << c.fileSize << " bytes\n";
    out << "kind: " << (c.multiSection ? "multi-section (" + std::to_string(c.sectionCount) + " sections)" : "single recording")
        << '\n';
    out << "access mode: " << static_cast<int>(c.accessMode) << " (" << accessModeName(c.accessMode) << ")\n";
    for (const SectionReport& r : reports) {
        out << "\nsection " << r.index;
        if (!r.name.empty()) out << ": " << shownText(r.name);
        out << "\n  range: " << r.range.start << ".." << r.range.end << '\n';
        if (!r.ok) {
            out << "  error: " << shownText(r.error) << '\n';
            continue;
        }
        const SectionPayload& p = r.payload;
        const SectionHeader& h = p.header;
        const DisplaySettings& s = p.settings;
        out << "  data offset: " << p.trailer.dataOffset << ", SectionHeader at " << p.headerPos << '\n';
        out << "  frames: " << h.frameWidth << " x " << h.frameHeight << ", " << h.frameCount << " frames every "
            << h.framePeriod << " ms, duration " << durationText(durationMs(h)) << '\n';
        out << "  cursor: " << (h.hasCursor() ? "recorded" : "none") << "; block codec: " << s.blockCodec << '\n';
        out << "  sound: ";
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
            for (std::size_t i = 0; i < r.keyFrames.size() && i < 8; ++i) out << (i ? ", " : "") << std::int64_t{r.keyFrames[i].frame} + 1;
            if (r.keyFrames.size() > 8) out << ", ...";
            out << ")";
        }
        if (!r.keyFrameWarning.empty()) out << " [" << shownText(r.keyFrameWarning) << "]";
        out << "\n  clicks: " << r.clicks.size() << '\n';
        const Caption& cap = h.caption;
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
    PlayerFile file;
    if (!openOrReport(path, io, file, /*explain=*/true)) return kExitBadFile;

    std::int32_t only = -1;
    if (pa.value("--section") && !sectionOption(pa, file.container, "info", io, only)) return kExitUsage;

    std::vector<SectionReport> reports;
    bool allOk = true;
    for (std::size_t i = 0; i < file.container.sections.size(); ++i) {
        if (only >= 0 && static_cast<std::int32_t>(i) != only) continue;
        reports.push_back(inspect(*file.source, file.container.sections[i], static_cast<std::int32_t>(i + 1)));
        if (!reports.back().ok) {
            allOk = false;
            reportError(io, path, "section " + std::to_string(i + 1) + ": " + reports.back().error);
        }
    }
    if (pa.has("--json")) writeJson(io.out, file.container, reports);
    else writeText(io.out, path, file.container, reports);
    return allOk ? kExitOk : kExitBadFile;
}

}  // namespace sr::cli
