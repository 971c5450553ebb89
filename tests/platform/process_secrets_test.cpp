// A password kept inside the process: taken out of the environment, and no core dump while held.

#include "platform/process_secrets.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace sr::platform {
namespace {

TEST(ProcessSecrets, AnEnvironmentVariableIsTakenOutAndItsBytesOverwritten) {
    ASSERT_EQ(setenv("SR_TEST_SECRET", "hunter2", 1), 0);
    char* original = std::getenv("SR_TEST_SECRET");
    ASSERT_NE(original, nullptr);
    const auto taken = takeFromEnvironment("SR_TEST_SECRET");
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(*taken, "hunter2");
    EXPECT_EQ(std::getenv("SR_TEST_SECRET"), nullptr);
    // setenv's copy stays allocated (glibc keeps it for earlier getenv callers): it holds no
    // password any more.
    EXPECT_EQ(std::memcmp(original, "\0\0\0\0\0\0\0", 7), 0);
    // A program started now does not inherit it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execlp("sh", "sh", "-c", "test -z \"${SR_TEST_SECRET+set}\"", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child saw the variable";

    EXPECT_FALSE(takeFromEnvironment("SR_TEST_SECRET").has_value());
}

TEST(ProcessSecrets, NoCoreDumpOnceForbidden) {
    // In a child: the setting lasts for the rest of the process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (prctl(PR_GET_DUMPABLE) != 1) _exit(2);  // the test must start from a dumpable process
        forbidCoreDumps();
        rlimit core{};
        getrlimit(RLIMIT_CORE, &core);
        _exit(prctl(PR_GET_DUMPABLE) == 0 && core.rlim_cur == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace sr::platform
