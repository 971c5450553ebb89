// The named start event as a POSIX named semaphore.

#include "platform/start_event.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace sr::platform {
namespace {

// A name of this test run's own, so that parallel runs do not meet.
std::string uniqueName(const char* what) { return std::string("sr-test-") + what + "-" + std::to_string(getpid()); }

TEST(PosixStartEvent, PostsAnEventThatAnotherProcessMadeOncePerSignal) {
    const std::string name = uniqueName("made");
    // sem_open wants a leading slash, while signal takes the bare name. O_EXCL makes the call fail
    // rather than take over a semaphore left under the same name, so the count surely starts at 0.
    sem_t* waiter = sem_open(("/" + name).c_str(), O_CREAT | O_EXCL, 0600, 0);
    ASSERT_NE(waiter, SEM_FAILED);
    PosixStartEvent event;
    EXPECT_TRUE(event.signal(name));
    int value = -1;
    sem_getvalue(waiter, &value);
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(event.signal(name));
    sem_getvalue(waiter, &value);
    // Signals add up instead of merging: two of them would let two waits through.
    EXPECT_EQ(value, 2);
    EXPECT_EQ(sem_trywait(waiter), 0) << "the waiter wakes";
    sem_close(waiter);
    // Closing only gives up this process's handle; the name lasts until it is unlinked.
    sem_unlink(("/" + name).c_str());
}

TEST(PosixStartEvent, AnEventNobodyMadeIsNeitherSignalledNorCreated) {
    const std::string name = uniqueName("absent");
    PosixStartEvent event;
    EXPECT_FALSE(event.signal(name));
    // Opened without O_CREAT, so this succeeds only if signal had left a semaphore behind.
    EXPECT_EQ(sem_open(("/" + name).c_str(), 0), SEM_FAILED);
}

// /dev/shm is every user's: what stands under the event's name may be a neighbour's file. Each of
// these is passed over without a signal (an empty file used to end the process with SIGBUS).
TEST(PosixStartEvent, WhatIsNoSemaphoreOfTheUsersOwnIsNoEvent) {
    const std::string name = uniqueName("planted");
    const std::string file = "/dev/shm/sem." + name;
    const std::string target = uniqueName("target");
    sem_t* real = sem_open(("/" + target).c_str(), O_CREAT | O_EXCL, 0600, 0);
    ASSERT_NE(real, SEM_FAILED);
    const std::string targetFile = "/dev/shm/sem." + target;
    // The cases below rely on this glibc layout: a semaphore called "/x" is the file
    // /dev/shm/sem.x, exactly sizeof(sem_t) bytes long.
    ASSERT_EQ(std::filesystem::file_size(targetFile), sizeof(sem_t)) << "where the semaphore's file lies";

    auto fileOfSize = [&](std::size_t size) {
        std::ofstream(file, std::ios::binary) << std::string(size, '\0');
    };
    const struct {
        const char* what;
        std::function<void()> plant;
        // The user whose semaphores are accepted. Creating another user's file would need
        // privileges, so the last case plants the test's own file and expects owner geteuid() + 1
        // instead.
        uid_t owner;
    } cases[] = {
        {"an empty file", [&] { fileOfSize(0); }, ::geteuid()},
        {"a file shorter than a semaphore", [&] { fileOfSize(sizeof(sem_t) - 1); }, ::geteuid()},
        {"a file longer than a semaphore", [&] { fileOfSize(4096); }, ::geteuid()},
        {"a symbolic link to the user's semaphore", [&] { std::filesystem::create_symlink(targetFile, file); },
         ::geteuid()},
        {"a directory", [&] { std::filesystem::create_directory(file); }, ::geteuid()},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, ::geteuid()},
        {"a semaphore of another user",
         [&] { std::filesystem::copy_file(targetFile, file); }, ::geteuid() + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(file);
        c.plant();
        PosixStartEvent event(c.owner);
        EXPECT_FALSE(event.signal(name));
        int value = -1;
        // `real` is what the symbolic link points to, so following the link would raise this
        // count.
        sem_getvalue(real, &value);
        EXPECT_EQ(value, 0) << "the symbolic link's target was posted";
        // symlink_status does not follow links, so the link case is skipped here. Of the planted
        // files only the copied semaphore has the right size to be opened; its count was 0 when
        // copied and must still be 0.
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(file)) &&
            std::filesystem::file_size(file) == sizeof(sem_t)) {
            sem_t* planted = sem_open(("/" + name).c_str(), 0);
            ASSERT_NE(planted, SEM_FAILED);
            sem_getvalue(planted, &value);
            EXPECT_EQ(value, 0) << "the planted semaphore was posted";
            sem_close(planted);
        }
        // Frees the name for the next case, whose plant would otherwise meet the old entry; a
        // directory or a link can only be created where nothing stands.
        std::filesystem::remove(file);
    }
    sem_close(real);
    sem_unlink(("/" + target).c_str());
}

}  // namespace
}  // namespace sr::platform
