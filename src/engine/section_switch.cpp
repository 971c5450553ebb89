// The sections of a multi-section file: their menu items, the section counter, and the switch from
// one section to another (playdjexei), which the end of a section also takes.

#include "engine/playback.h"

namespace sr::engine {

std::string Playback::sectionCounter(std::int32_t section) const {
    return text("%1/%2节", {std::to_string(section + 1), std::to_string(sectionCount())});
}

void Playback::addSectionItems() {
    std::vector<std::string> captions;
    captions.reserve(file_.container.sections.size());
    for (std::size_t i = 0; i < file_.container.sections.size(); ++i)
        captions.push_back(std::to_string(i + 1) + ". " + file_.container.sections[i].name);
    state_.sectionItems = std::move(captions);
    publish(StateChange::SectionItems);
}

void Playback::playdjexei(std::int32_t section) {
    if (closing() || section < 0 || section >= static_cast<std::int32_t>(file_.container.sections.size())) return;
    if (held_.busy()) {
        // Chosen while a step, a seek or a preparation waits in its message box: what it reads
        // must outlive it.
        held_.section = section;
        return;
    }
    if (state_.soundOpen) {
        (void)s_.sound.close();
        state_.soundOpen = false;
    }
    clock_.playing = 0;
    killTimers(false);
    clock_.stepLock = 0;
    state_.sectionsButton = {true, sectionCounter(section)};
    publish(StateChange::SectionsButton);
    state_.section = section;
    // The section being left is done with: no step or seek reads it while the new one is prepared
    // (a frame step posted before the clocks stopped may arrive during a message box), nor after a
    // preparation that fails. Its kept pictures go with it.
    sec_.reader.reset();
    seeks_.forget();
    whileBusy([&] { (void)repareplay2(file_.container.sections[static_cast<std::size_t>(section)].range); });
}

void Playback::reportKeyFrameIndex(const std::string& problem) {
    const auto section = static_cast<std::size_t>(state_.section);
    if (indexReported_.size() <= section) indexReported_.resize(section + 1, false);
    if (indexReported_[section]) return;
    indexReported_[section] = true;
    showMessage(text("The key frame index of this recording cannot be used: %1. Seeking starts from the first frame.",
                     {problem}));
}

}  // namespace sr::engine
