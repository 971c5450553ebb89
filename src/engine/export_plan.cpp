/*
 * Turns a front end's request into a timed plan for a video in two stages. exportChoiceFor checks
 * the section number and the use of a range against the container alone; planExport then reads
 * each chosen section, checks its period and frames, and takes its picture size from frame 0.
 * Sections are laid end to end on one millisecond timeline, from which the sound stretches and
 * chapters get their times. Numbers count from 1 in requests and messages, and from 0 inside the
 * plan.
 */
#include "engine/export_plan.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "container/frame_reader.h"

namespace sr::engine {

// Width and height are maximised separately, so they may come from different pictures: 801x600 and
// 640x701 give 802x702. An empty list gives 0x0.
CanvasSize canvasFor(const std::vector<CanvasSize>& pictureSizes) {
    CanvasSize size;
    for (const auto& s : pictureSizes) {
        size.width = std::max(size.width, s.width);
        size.height = std::max(size.height, s.height);
    }
    size.width += size.width & 1;
    size.height += size.height & 1;
    return size;
}

std::int64_t ExportPlan::frames() const {
    std::int64_t total = 0;
    for (const auto& s : sections) total += s.frames();
    return total;
}

bool ExportPlan::drawsText() const {
    // The qualifier is needed: inside the member, the plain name drawsText would find the member
    // itself and not the free function.
    return std::any_of(sections.begin(), sections.end(),
                       [&](const ExportSection& s) { return engine::drawsText(s.payload.header.caption, overlays); });
}

// Widening before the addition keeps the largest 32-bit index from overflowing.
std::string sectionName(std::int32_t index) { return "section " + std::to_string(std::int64_t{index} + 1); }

std::string chapterTitle(const ContainerInfo& container, std::int32_t section) {
    if (section >= 0 && section < static_cast<std::int32_t>(container.sections.size())) {
        const std::string& name = container.sections[static_cast<std::size_t>(section)].name;
        if (!name.empty()) return name;
    }
    return "Section " + std::to_string(std::int64_t{section} + 1);
}

std::string noSectionText(std::int64_t section, std::int64_t sectionCount) {
    return "there is no section " + std::to_string(section) + ": the file has " + std::to_string(sectionCount) +
           (sectionCount == 1 ? " section" : " sections");
}

// Section 0 becomes the list of every index, so later code sees only explicit sections. A
// container without sections yields an empty list, which planExport refuses.
Result<ExportChoice> exportChoiceFor(const ContainerInfo& container, const ExportAsk& ask,
                                     const ExportOptionWords& words) {
    if (ask.section < 0 || ask.section > container.sectionCount)
        return makeError(noSectionText(ask.section, container.sectionCount));
    // Any nonzero value counts as given, negative ones too; those pass through here and
    // planSection refuses them against the real frame count.
    const bool range = ask.from != 0 || ask.to != 0;
    if (range && ask.section == 0 && container.sectionCount > 1)
        return makeError(words.from + " and " + words.to + " need " + words.section + " in a file of several sections");
    ExportChoice choice;
    if (ask.section > 0) {
        choice.sections.push_back(static_cast<std::int32_t>(ask.section - 1));
    } else {
        for (std::int32_t i = 0; i < container.sectionCount; ++i) choice.sections.push_back(i);
    }
    choice.from = ask.from != 0 ? ask.from : 1;
    choice.to = ask.to;
    choice.overlays = ask.overlays;
    return choice;
}

std::int32_t videoKeyFrameInterval(std::int32_t framePeriodMs) {
    // 10000 ms at 40 ms a frame gives 250 frames. The inner clamp avoids dividing by zero for a
    // period of 0, the outer one turns the 0 that a 20000 ms period would give into 1.
    return static_cast<std::int32_t>(std::max<std::int64_t>(1, kKeyFrameSpacingMs / std::max(1, framePeriodMs)));
}

std::string framePictureName(std::int64_t section, std::int64_t frame) {
    // The longest name, with two 64-bit numbers, stays under 64 characters, so nothing is cut.
    char buf[64];
    if (section > 0) {
        std::snprintf(buf, sizeof buf, "section-%" PRId64 "-frame-%04" PRId64 ".png", section, frame);
    } else {
        std::snprintf(buf, sizeof buf, "frame-%04" PRId64 ".png", frame);
    }
    return buf;
}

namespace {

// The section's layout, its frames to export and frame 0's size.
Result<ExportSection> planSection(const ByteSource& file, const ContainerInfo& container, const BlockAccess& access,
                                  const ExportChoice& choice, std::int32_t index) {
    // Checked again here because planExport accepts a choice that need not have come from
    // exportChoiceFor, and the index is about to address the section table.
    if (index < 0 || index >= static_cast<std::int32_t>(container.sections.size()))
        return makeError("there is no section " + std::to_string(std::int64_t{index} + 1));
    ExportSection s;
    s.index = index;
    auto payload = readSection(file, container.sections[static_cast<std::size_t>(index)].range);
    if (!payload) return makeError(sectionName(index) + ": " + payload.error().message);
    s.payload = std::move(*payload);
    const std::int32_t count = s.payload.header.frameCount;
    s.period = s.payload.header.framePeriod;
    if (s.period > kMaxFramePeriodMs)
        return makeError(sectionName(index) + ": a frame period of " + std::to_string(s.period) +
                         " ms is longer than a recording can sensibly have (at most " +
                         std::to_string(kMaxFramePeriodMs) + " ms, an hour)");
    s.first = 0;
    s.last = count - 1;
    // With several sections the from and to of the choice are left unread and each section goes in
    // whole.
    if (choice.sections.size() == 1) {
        const std::int64_t last = choice.to == 0 ? count : choice.to;
        // For 10 frames, 3 to 5 passes and becomes first 2, last 4, three frames in all. A section
        // of 0 frames fails here, since from is at least 1.
        if (choice.from < 1 || choice.from > count || last > count || last < choice.from)
            return makeError(sectionName(index) + " has " + std::to_string(count) + " frames; asked for " +
                             std::to_string(choice.from) + " to " + std::to_string(last));
        s.first = static_cast<std::int32_t>(choice.from - 1);
        s.last = static_cast<std::int32_t>(last - 1);
    }
    // Frame 0 gives the picture its size.
    FrameReader reader(file, s.payload, access);
    if (auto started = reader.startAtFrame0(); !started)
        return makeError(sectionName(index) + ": " + started.error().message);
    s.width = reader.frameBitmap().width;
    s.height = reader.frameBitmap().height;
    return s;
}

}  // namespace

Result<ExportPlan> planExport(const ByteSource& file, const ContainerInfo& container, const BlockAccess& access,
                              const ExportChoice& choice) {
    if (choice.sections.empty()) return makeError("no section to export");
    ExportPlan plan;
    plan.overlays = choice.overlays;
    std::int64_t startMs = 0;
    std::vector<CanvasSize> sizes;
    for (std::int32_t index : choice.sections) {
        ExportSection s = SR_TRY(planSection(file, container, access, choice, index));
        // The start must be set before endMs() is asked, as the end is computed from it. Ten
        // frames of 100 ms followed by five of 200 ms occupy 0 to 1000 and 1000 to 2000.
        s.startMs = startMs;
        startMs = s.endMs();
        sizes.push_back({s.width, s.height});
        plan.sections.push_back(std::move(s));
    }
    plan.canvas = canvasFor(sizes);
    // The sound refers to a section by its place in the plan, the chapter title by its index in
    // the recording; the two differ when only section 3 is exported. An export starting at frame
    // index 2 with a 100 ms period starts its sound at 200 ms.
    for (std::size_t i = 0; i < plan.sections.size(); ++i) {
        const ExportSection& s = plan.sections[i];
        // Sound position 0 is the section's frame 0.
        plan.sound.push_back({i, s.startMs, s.endMs(), std::int64_t{s.first} * s.period, s.payload.hasSound()});
        if (plan.sections.size() > 1) plan.chapters.push_back({s.startMs, s.endMs(), chapterTitle(container, s.index)});
    }
    return plan;
}

}  // namespace sr::engine
