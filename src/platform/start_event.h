#pragma once
// The named start event, our stand-in for OpenEventA + SetEvent: another process may create the
// event and wait for the player to signal it at every section start. The player only opens an
// existing event, never creates one, and reports nothing when there is none.

#include <string>

namespace sr::platform {

inline constexpr const char* kStartEventName = "KVPLAYFF";

class StartEvent {
public:
    virtual ~StartEvent() = default;
    // Opens the event called `name` if it exists and signals it once. Answers whether it existed
    // and was signalled; callers that only fire the signal may ignore the answer.
    virtual bool signal(const std::string& name) = 0;
};

// The event as a POSIX named semaphore "/" + name: opened without O_CREAT, posted once per signal,
// closed again. The waiting process creates it and waits on it with sem_wait.
class PosixStartEvent final : public StartEvent {
public:
    bool signal(const std::string& name) override;
};

}  // namespace sr::platform
