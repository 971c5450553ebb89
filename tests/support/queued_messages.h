#pragma once
// Message delivery without an event loop, for tests and benchmarks: posted WM_FRAMESTEP messages
// wait in a queue until the owner (the thread that made the queue, standing for the UI thread)
// delivers them. WM_SUBTICK sent from the owner's thread (the fake timer fires there) runs GlideStep
// at once; sent from another thread (a real timer), it waits in the queue and the sender blocks
// until the owner has delivered it.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/messages.h"

namespace sr::engine {

class QueuedMessages final : public MessageDelivery {
public:
    QueuedMessages();

    void attach(MessageHandler* handler) override { handler_ = handler; }
    void postFrameStep() override;
    void sendSubTick() override;
    void processPendingMessages() override { deliverAll(); }
    void setSendsAbandoned(bool abandoned) override;

    // Owner thread: delivers the oldest waiting message; false when none waits.
    bool deliverOne();
    // Owner thread: delivers until the queue is empty, also messages queued meanwhile; returns how
    // many were delivered.
    std::int64_t deliverAll();

    std::size_t pendingFrameSteps() const;
    std::int64_t frameStepsPosted() const;
    std::int64_t subTicksSent() const;

private:
    enum class Kind { FrameStep, SubTick };
    struct Item {
        Kind kind;
        std::uint64_t ticket;  // SubTick: the sender waits for this number to be delivered
    };

    std::thread::id owner_;
    MessageHandler* handler_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable delivered_;
    std::deque<Item> queue_;
    std::uint64_t nextTicket_ = 1;
    std::uint64_t lastDeliveredTicket_ = 0;
    bool abandoned_ = false;
    std::int64_t posted_ = 0;
    std::int64_t sent_ = 0;
};

}  // namespace sr::engine
