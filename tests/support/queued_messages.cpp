/*
 * Stands in for a UI message loop with a mutex-guarded queue. Frame steps are queued and the
 * poster goes on; a sub-tick from another thread is queued with a ticket, and its sender sleeps
 * until deliverOne() on the owner's thread has published that ticket.
 */
#include "support/queued_messages.h"

namespace sr::engine {

QueuedMessages::QueuedMessages() : owner_(std::this_thread::get_id()) {}

void QueuedMessages::postFrameStep() {
    std::lock_guard lock(mutex_);
    queue_.push_back(Item{Kind::FrameStep, 0});
    ++posted_;
}

void QueuedMessages::sendSubTick() {
    if (std::this_thread::get_id() == owner_) {
        {
            std::lock_guard lock(mutex_);
            if (abandoned_) return;
            ++sent_;
        }
        // Run directly because the owner would otherwise wait for itself, and outside the lock
        // because the handler may post messages, which takes the same mutex.
        if (handler_) handler_->GlideStep();
        return;
    }
    std::unique_lock lock(mutex_);
    if (abandoned_) return;
    const std::uint64_t ticket = nextTicket_++;
    queue_.push_back(Item{Kind::SubTick, ticket});
    ++sent_;
    // Tickets are delivered in queue order, so reaching ours means ours ran.
    delivered_.wait(lock, [&] { return abandoned_ || lastDeliveredTicket_ >= ticket; });
}

void QueuedMessages::setSendsAbandoned(bool abandoned) {
    {
        std::lock_guard lock(mutex_);
        // Releases senders already waiting and makes later sub-ticks return uncounted. Items
        // already queued stay there and are still delivered.
        abandoned_ = abandoned;
    }
    delivered_.notify_all();
}

bool QueuedMessages::deliverOne() {
    Item item{};
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return false;
        item = queue_.front();
        queue_.pop_front();
    }
    if (handler_) {
        if (item.kind == Kind::FrameStep)
            handler_->FrameStep();
        else
            handler_->GlideStep();
    }
    // Published only after the handler has returned, so a woken sender knows its step is done,
    // unless sends were abandoned.
    if (item.kind == Kind::SubTick) {
        {
            std::lock_guard lock(mutex_);
            lastDeliveredTicket_ = item.ticket;
        }
        delivered_.notify_all();
    }
    return true;
}

std::int64_t QueuedMessages::deliverAll() {
    std::int64_t n = 0;
    while (deliverOne()) ++n;
    return n;
}

std::size_t QueuedMessages::pendingFrameSteps() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const Item& item : queue_) n += item.kind == Kind::FrameStep ? 1 : 0;
    return n;
}

std::int64_t QueuedMessages::frameStepsPosted() const {
    std::lock_guard lock(mutex_);
    return posted_;
}

std::int64_t QueuedMessages::subTicksSent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

}  // namespace sr::engine
