#pragma once
// Message delivery through the Qt event loop of the UI thread: WM_FRAMESTEP is a posted event,
// WM_SUBTICK a posted event whose sender waits until the UI thread has handled it (a blocking
// queued call that can be abandoned, unlike Qt::BlockingQueuedConnection, so that killing the
// sub-tick timer from the UI thread cannot deadlock with a send in flight).

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/messages.h"

namespace sr::qt {

class QtMessageDelivery final : public engine::MessageDelivery {
public:
    // Made on the UI thread, which then receives both messages. Needs a QCoreApplication.
    QtMessageDelivery();
    ~QtMessageDelivery() override;

    void attach(engine::MessageHandler* handler) override;
    void postFrameStep() override;
    void sendSubTick() override;
    void processPendingMessages() override;
    void setSendsAbandoned(bool abandoned) override;

private:
    class Receiver;
    struct Waiter {
        bool done = false;
    };

    void delivered(const std::shared_ptr<Waiter>& waiter);

    std::unique_ptr<Receiver> receiver_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool abandoned_ = false;
};

}  // namespace sr::qt
