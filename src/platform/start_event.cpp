#include "platform/start_event.h"

#include <fcntl.h>
#include <semaphore.h>

namespace sr::platform {

bool PosixStartEvent::signal(const std::string& name) {
    const std::string path = "/" + name;
    sem_t* sem = sem_open(path.c_str(), 0);  // no O_CREAT: an event nobody made is left unmade
    if (sem == SEM_FAILED) return false;
    const bool posted = sem_post(sem) == 0;
    sem_close(sem);
    return posted;
}

}  // namespace sr::platform
