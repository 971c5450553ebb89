#pragma once
// The named start event, our stand-in for OpenEventA + SetEvent: another process may create the
// event and wait for the player to signal it at every section start. The player only opens an
// existing event, never creates one, and reports nothing when there is none.

#include <sys/types.h>
#include <unistd.h>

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

// The event as a POSIX named semaphore "/" + name, which glibc keeps in the file
// /dev/shm/sem.<name>: opened without creating it, posted once per signal, closed again. The
// waiting process creates it and waits on it with sem_wait.
//
// /dev/shm is shared by every user of the machine, and sem_open maps whatever file has the name
// without looking at it (an empty one planted by another user kills the process with SIGBUS at
// the post). So the file is opened here, not through a symbolic link, and posted only when it is a
// regular file of a semaphore's size owned by `owner` (the user running the program); anything
// else is no event.
class PosixStartEvent final : public StartEvent {
public:
    explicit PosixStartEvent(uid_t owner = ::geteuid()) : owner_(owner) {}
    bool signal(const std::string& name) override;

private:
    uid_t owner_;
};

}  // namespace sr::platform
