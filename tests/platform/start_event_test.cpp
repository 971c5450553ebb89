// The named start event as a POSIX named semaphore.

#include "platform/start_event.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <unistd.h>

namespace sr::platform {
namespace {

// A name of this test run's own, so that parallel runs do not meet.
std::string uniqueName(const char* what) { return std::string("sr-test-") + what + "-" + std::to_string(getpid()); }

TEST(PosixStartEvent, PostsAnEventThatAnotherProcessMadeOncePerSignal) {
    const std::string name = uniqueName("made");
    sem_t* waiter = sem_open(("/" + name).c_str(), O_CREAT | O_EXCL, 0600, 0);
    ASSERT_NE(waiter, SEM_FAILED);
    PosixStartEvent event;
    EXPECT_TRUE(event.signal(name));
    int value = -1;
    sem_getvalue(waiter, &value);
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(event.signal(name));
    sem_getvalue(waiter, &value);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(sem_trywait(waiter), 0) << "the waiter wakes";
    sem_close(waiter);
    sem_unlink(("/" + name).c_str());
}

TEST(PosixStartEvent, AnEventNobodyMadeIsNeitherSignalledNorCreated) {
    const std::string name = uniqueName("absent");
    PosixStartEvent event;
    EXPECT_FALSE(event.signal(name));
    EXPECT_EQ(sem_open(("/" + name).c_str(), 0), SEM_FAILED);
}

}  // namespace
}  // namespace sr::platform
