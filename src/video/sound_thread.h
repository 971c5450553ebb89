#pragma once
// The export's sound, encoded on a thread of its own while the pictures are. The sound is made in
// pieces, one a video frame (what the sound track writes up to that frame's end) and a last one
// (what the encoder still holds at the end), each piece's AAC packets handed to the thread that
// muxes once it has written that frame's picture. The muxer thus gets every packet in the same
// order as when one thread encoded both, and the file is the same, byte for byte. The sound thread
// runs ahead by a bounded number of pieces.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "base/result.h"
#include "video/aac_encoder.h"

namespace sr::video {

class SoundThread {
public:
    // Makes piece `piece` (0 .. pieces - 1, in order), its packets appended to `packets`.
    using Producer = std::function<Result<void>(std::size_t piece, AudioPackets& packets)>;

    // Starts the thread, which calls `produce` for each piece in order until one fails.
    SoundThread(std::size_t pieces, Producer produce);
    // Stops the thread (after the piece it is making) and waits for it.
    ~SoundThread();
    SoundThread(const SoundThread&) = delete;
    SoundThread& operator=(const SoundThread&) = delete;

    // The packets of the next piece, waiting for them if need be; the piece's error instead when
    // making it failed (every later call answers it again), or an error once every piece is taken.
    Result<AudioPackets> next();
    // Whether next() would answer at once.
    bool nextReady();

    // How many pieces may wait made: a few seconds of sound, some kilobytes.
    static constexpr std::size_t kPiecesAhead = 32;

private:
    struct Piece {
        AudioPackets packets;
        std::optional<Error> failure;
    };
    bool hand(Piece piece);  // false once the thread is to stop
    void run();

    const std::size_t pieces_;
    Producer produce_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> ready_;
    std::size_t taken_ = 0;
    std::optional<Error> failure_;  // once handed out
    bool stopping_ = false;
    std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace sr::video
