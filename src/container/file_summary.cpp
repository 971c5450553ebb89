/*
 * Collects what a recording file holds, section by section, and writes it as JSON. summariseFile
 * calls summariseSection for the wanted sections, which reads the payload and then the key frames,
 * clicks and sound head into one SectionSummary. A section that can't be read keeps its error text
 * and doesn't stop the others, while trouble with key frames, clicks or sound only adds a warning.
 * writeFileSummaryJson works from the finished summary alone and never goes back to the file.
 */
#include "container/file_summary.h"

#include <utility>

#include "base/json_writer.h"
#include "container/key_frame_index.h"
#include "container/password.h"

namespace sr {

namespace {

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

void writeSectionJson(JsonWriter& j, const SectionSummary& r) {
    j.beginObject();
    j.field("index", r.index).field("name", r.name).field("start", r.range.start).field("end", r.range.end);
    // An unread section has only a default payload, so the object ends after the error; readers of
    // the JSON must expect the other fields to be missing.
    if (!r.ok) {
        j.field("error", r.error);
        j.endObject();
        return;
    }
    const SectionPayload& p = r.payload;
    const SectionHeader& h = p.header;
    j.field("data_offset", p.trailer.dataOffset)
        .field("header_offset", p.headerPos)
        .field("frame_width", h.frameWidth)
        .field("frame_height", h.frameHeight)
        .field("frame_count", h.frameCount)
        .field("frame_period_ms", h.framePeriod)
        .field("duration_ms", sectionDurationMs(h))
        .field("cursor", h.hasCursor())
        .field("block_codec", p.settings.blockCodec)
        .field("sound_codec", p.settings.soundCodec)
        .field("has_sound", p.hasSound());
    // has_sound can be true with neither field present: the sound head could not be read then, and
    // the reason is in the warnings.
    if (r.sound) {
        if (r.sound->coding == SoundCoding::ZlibChunks) j.field("sound_chunks", r.sound->chunkCount);
        else j.field("sound_length", r.sound->length);
    }
    j.key("key_frames").beginArray();
    // Frames counted from 1, as everywhere else.
    for (const KeyFrame& k : r.keyFrames) j.inlineObject({{"frame", std::int64_t{k.frame} + 1}, {"offset", k.offset}});
    j.endArray();
    j.key("clicks").beginArray();
    // The frame is widened to 64 bits before 1 is added, so the largest frame number can't
    // overflow.
    for (const ClickSummary& k : r.clicks)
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

}  // namespace

SectionSummary summariseSection(const ByteSource& file, const SectionEntry& entry, std::int32_t index,
                                KeyFrameList keyFrames) {
    SectionSummary r;
    r.index = index;
    r.name = entry.name;
    r.range = entry.range;
    auto payload = readSection(file, entry.range);
    if (!payload) {
        r.error = payload.error().message;
        return r;
    }
    r.ok = true;
    // From here on the summary owns the payload; the calls below read r.payload, since the local
    // one has been moved from.
    r.payload = std::move(payload.value());
    // Checked runs the list through usableKeyFrames with the file at hand and may give both frames
    // and a problem text; otherwise the list is taken as the payload gives it, and a failure
    // leaves it empty with a warning.
    if (keyFrames == KeyFrameList::Checked) {
        KeyFrameIndex checked = usableKeyFrames(file, r.payload);
        r.keyFrames = std::move(checked.keyFrames);
        r.keyFrameWarning = std::move(checked.problem);
    } else if (auto listed = r.payload.keyFrames()) {
        r.keyFrames = std::move(listed.value());
    } else {
        r.keyFrameWarning = listed.error().message;
    }
    for (const ClickEntry& c : r.payload.clickEntries()) {
        ClickSummary click;
        // A fresh click per entry and the chained && mean an entry counts only if all four lines
        // parse; one bad line drops it whole and raises the counter.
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

FileSummary summariseFile(const ByteSource& file, const ContainerInfo& container, KeyFrameList keyFrames,
                          std::int32_t only) {
    FileSummary summary;
    summary.multiSection = container.multiSection;
    summary.sectionCount = container.sectionCount;
    summary.accessMode = container.accessMode;
    summary.fileSize = container.fileSize;
    for (std::size_t i = 0; i < container.sections.size(); ++i) {
        const auto index = static_cast<std::int32_t>(i);
        // only is compared with the position counted from 0, and a negative value selects all
        // sections, while the stored index counts from 1: only = 2 yields the section with index
        // 3. A value past the end gives an empty list.
        if (only >= 0 && index != only) continue;
        summary.sections.push_back(summariseSection(file, container.sections[i], index + 1, keyFrames));
    }
    return summary;
}

std::int64_t sectionDurationMs(const SectionHeader& header) {
    // Widened before multiplying, because 30000000 frames of 100 ms make 3000000000, more than 32
    // signed bits hold.
    return static_cast<std::int64_t>(header.frameCount) * header.framePeriod;
}

void writeFileSummaryJson(std::ostream& out, const FileSummary& summary) {
    JsonWriter j(out);
    j.beginObject();
    j.field("kind", summary.multiSection ? "multi" : "single");
    j.field("access_mode", static_cast<std::int32_t>(summary.accessMode));
    j.field("access_mode_name", accessModeName(summary.accessMode));
    j.field("file_size", summary.fileSize);
    j.key("sections").beginArray();
    for (const SectionSummary& r : summary.sections) writeSectionJson(j, r);
    j.endArray();
    j.endObject();
}

}  // namespace sr
