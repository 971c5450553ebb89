#include "platform/start_event.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace sr::platform {

namespace {

// Where glibc keeps the named semaphore "/" + name.
std::string semaphoreFile(const std::string& name) { return "/dev/shm/sem." + name; }

}  // namespace

bool PosixStartEvent::signal(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return false;
    // No O_CREAT: an event nobody made is left unmade. O_NONBLOCK: a FIFO in its place does not
    // hold the player.
    const int fd = ::open(semaphoreFile(name).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    const bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == owner_ &&
                        st.st_size == static_cast<off_t>(sizeof(sem_t));
    void* mapped = usable ? ::mmap(nullptr, sizeof(sem_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (mapped == MAP_FAILED) return false;
    // The mapping is the semaphore, as sem_open would have answered it.
    const bool posted = sem_post(static_cast<sem_t*>(mapped)) == 0;
    ::munmap(mapped, sizeof(sem_t));
    return posted;
}

}  // namespace sr::platform
