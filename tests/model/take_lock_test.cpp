#include "model/take_lock.h"
#include "model/velmo_error.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmo {
namespace {

TEST(TakeLock, HeldUntilReleasedAndExclusive) {
    test::TempDir dir;
    EXPECT_FALSE(TakeLock::isHeld(dir.path()));
    {
        TakeLock lock(dir.path());
        EXPECT_TRUE(TakeLock::isHeld(dir.path()));
        EXPECT_THROW(TakeLock second(dir.path()), VelmoError);
        TakeLock moved = std::move(lock);
        EXPECT_TRUE(TakeLock::isHeld(dir.path()));
    }
    EXPECT_FALSE(TakeLock::isHeld(dir.path()));
    EXPECT_FALSE(std::filesystem::exists(dir / TakeLock::fileName));
    EXPECT_THROW(TakeLock(dir / "missing"), VelmoError);
}

TEST(TakeLock, SeenFromAnotherProcessAndDroppedWhenItDies) {
    test::TempDir dir;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TakeLock lock(dir.path());
        char c = 1;
        (void)!::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_TRUE(TakeLock::isHeld(dir.path()));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // A killed recorder leaves its lock file behind, but no longer holds it.
    EXPECT_TRUE(std::filesystem::exists(dir / TakeLock::fileName));
    EXPECT_FALSE(TakeLock::isHeld(dir.path()));
    ::close(ready[0]);
    ::close(ready[1]);
}

} // namespace
} // namespace velmo
