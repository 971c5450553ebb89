/*
 * The session's calls pass straight to the one Playback object it owns, with no checks or state
 * added here, so what a call refuses or ignores is decided inside the engine.
 */
#include "engine/playback.h"
#include "engine/playback_contract.h"

namespace sr::engine {

PlaybackSession::PlaybackSession(PlaybackServices services) : playback_(std::make_unique<Playback>(services)) {}
// Defined here, where Playback is a complete type, as the unique_ptr needs to delete it; the
// contract header only forward-declares it.
PlaybackSession::~PlaybackSession() = default;

void PlaybackSession::FormCreate(PlayerFile file, BlockAccess access, std::string commandLine) {
    playback_->FormCreate(std::move(file), std::move(access), std::move(commandLine));
}
void PlaybackSession::FormShow() { playback_->FormShow(); }
void PlaybackSession::run(PlaybackCommand command, std::int32_t argument) { playback_->run(command, argument); }

const PlaybackState& PlaybackSession::state() const { return playback_->state(); }
const Bitmap& PlaybackSession::displayImage() const { return playback_->presentation().displayImage(); }
bool PlaybackSession::sectionPrepared() const { return playback_->section() != nullptr; }

void PlaybackSession::setSeekMemoryBudget(std::size_t bytes) { playback_->setSeekMemoryBudget(bytes); }

}  // namespace sr::engine
