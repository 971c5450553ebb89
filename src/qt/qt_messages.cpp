/*
 * Carries the two timer messages to a handler on the thread that built the object. Both become Qt
 * events posted to one receiver object, whose event override calls the handler. Posting a frame
 * step returns at once, while a sub-tick sender sleeps on a condition variable until its own
 * waiter is marked done or sends are abandoned. The mutex guards the done flags and the abandoned
 * flag.
 */
#include "qt/qt_messages.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <thread>

namespace sr::qt {

namespace {

const QEvent::Type kFrameStepEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kSubTickEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

class QtMessageDelivery::Receiver final : public QObject {
public:
    explicit Receiver(QtMessageDelivery& owner) : owner_(owner) {}

    engine::MessageHandler* handler = nullptr;

    // Shares ownership of the waiter, so a sender that gave up can return while its event is still
    // queued; the later delivery then marks a waiter that still exists.
    struct SubTick final : QEvent {
        explicit SubTick(std::shared_ptr<Waiter> w) : QEvent(kSubTickEvent), waiter(std::move(w)) {}
        std::shared_ptr<Waiter> waiter;
    };

    bool event(QEvent* e) override {
        if (e->type() == kFrameStepEvent) {
            if (handler) handler->FrameStep();
            return true;
        }
        if (e->type() == kSubTickEvent) {
            if (handler) handler->GlideStep();
            // Done even with no handler attached, as the sender would otherwise go on waiting.
            owner_.delivered(static_cast<SubTick*>(e)->waiter);
            return true;
        }
        return QObject::event(e);
    }

private:
    QtMessageDelivery& owner_;
};

QtMessageDelivery::QtMessageDelivery() : receiver_(std::make_unique<Receiver>(*this)) {}

QtMessageDelivery::~QtMessageDelivery() {
    // Releases any sender still waiting; the events left in the queue die with the receiver.
    setSendsAbandoned(true);
}

void QtMessageDelivery::attach(engine::MessageHandler* handler) { receiver_->handler = handler; }

void QtMessageDelivery::postFrameStep() {
    QCoreApplication::postEvent(receiver_.get(), new QEvent(kFrameStepEvent));
}

void QtMessageDelivery::sendSubTick() {
    // On the receiver's own thread the step runs directly: waiting here would block the very loop
    // that has to deliver the event.
    if (QThread::currentThread() == receiver_->thread()) {
        if (receiver_->handler) receiver_->handler->GlideStep();
        return;
    }
    auto waiter = std::make_shared<Waiter>();
    // Held from the check through the post until the wait releases it, so neither delivery nor
    // abandonment can slip in between and leave its notification unheard.
    std::unique_lock lock(mutex_);
    if (abandoned_) return;
    QCoreApplication::postEvent(receiver_.get(), new Receiver::SubTick(waiter));
    changed_.wait(lock, [&] { return waiter->done || abandoned_; });
}

void QtMessageDelivery::delivered(const std::shared_ptr<Waiter>& waiter) {
    {
        std::lock_guard lock(mutex_);
        waiter->done = true;
    }
    changed_.notify_all();
}

void QtMessageDelivery::processPendingMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // The holds call this in a loop; leave the core to the timer thread between two rounds.
    std::this_thread::yield();
}

// While this is true, waiting senders return and new sends from other threads post nothing; false
// lets them wait again.
void QtMessageDelivery::setSendsAbandoned(bool abandoned) {
    {
        std::lock_guard lock(mutex_);
        abandoned_ = abandoned;
    }
    changed_.notify_all();
}

}  // namespace sr::qt
