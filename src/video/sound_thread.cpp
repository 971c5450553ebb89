/*
 * Passes pieces of sound from one making thread to one taker through a bounded queue. run() makes
 * them in index order and hand() queues them, while next() takes from the front; one mutex and one
 * condition variable serve both sides.
 */
#include "video/sound_thread.h"

namespace sr::video {

SoundThread::SoundThread(std::size_t pieces, Producer produce)
    : pieces_(pieces), produce_(std::move(produce)), thread_([this] { run(); }) {}

SoundThread::~SoundThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    thread_.join();
}

Result<AudioPackets> SoundThread::next() {
    std::unique_lock lock(mutex_);
    if (failure_) return *failure_;
    if (taken_ >= pieces_) return makeError("the sound has no more pieces", ErrorKind::Io);
    // This wait ends because run() stops early only after queueing a failure, which failure_
    // answers from then on.
    changed_.wait(lock, [&] { return !ready_.empty(); });
    Piece piece = std::move(ready_.front());
    ready_.pop_front();
    ++taken_;
    changed_.notify_all();
    if (piece.failure) {
        failure_ = piece.failure;
        return *failure_;
    }
    return std::move(piece.packets);
}

bool SoundThread::nextReady() {
    std::lock_guard lock(mutex_);
    return failure_ || taken_ >= pieces_ || !ready_.empty();
}

bool SoundThread::hand(Piece piece) {
    std::unique_lock lock(mutex_);
    // stopping_ must end this wait too, or the destructor's join would hang on a full queue.
    changed_.wait(lock, [&] { return stopping_ || ready_.size() < kPiecesAhead; });
    if (stopping_) return false;
    ready_.push_back(std::move(piece));
    changed_.notify_all();
    return true;
}

void SoundThread::run() {
    for (std::size_t i = 0; i < pieces_; ++i) {
        Piece piece;
        if (auto made = produce_(i, piece.packets); !made) {
            piece.packets.clear();
            piece.failure = made.error();
        }
        // Noted before the piece is moved away.
        const bool failed = piece.failure.has_value();
        if (!hand(std::move(piece)) || failed) return;
    }
}

}  // namespace sr::video
