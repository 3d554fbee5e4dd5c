/*
 * Checks which files may serve as a lock file and how long a held lock is waited for. The first
 * test plants something under the lock's name, opens it through a descriptor of its folder, and
 * compares the state before and after by inode, mode, owner and link count. The second lets a
 * separate holder take the lock and tries to get it with a short, a zero and an hour-long bound.
 */
#include "model/flag.h"
#include "model/lock_file.h"
#include "support/held_lock.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// What stands under a lock file's name decides whether it is used, made anew or refused; what is
// refused stays as it was.
TEST(LockFile, OnlyAFileNoOneElseCanOpenIsUsed) {
    struct Case {
        const char* name;
        // Gets the full path of the lock file and puts the row's obstacle there; the first row
        // plants nothing.
        std::function<void(const fs::path& at)> plant;
        LockFileProblem problem;
        bool sameFile; // the planted file itself is used
    };
    const std::vector<Case> cases = {
        {"missing", [](const fs::path&) {}, LockFileProblem::none, false},
        {"ours, owner-only",
         [](const fs::path& at) {
             // The text marks the planted file: if it is used as it is, its size stays above zero.
             test::writeText(at, "planted");
             ::chmod(at.c_str(), 0600);
         },
         LockFileProblem::none, true},
        {"ours, readable by all",
         [](const fs::path& at) {
             test::writeText(at, "planted");
             ::chmod(at.c_str(), 0644);
         },
         LockFileProblem::none, false},
        {"ours, with a second name",
         [](const fs::path& at) {
             test::writeText(at, "planted");
             ::chmod(at.c_str(), 0600);
             // The file now has two names, so its link count is 2 and it is replaced by a new one
             // with a single name.
             fs::create_hard_link(at, at.parent_path() / "second");
         },
         LockFileProblem::none, false},
        {"a link", [](const fs::path& at) { fs::create_symlink("target", at); },
         LockFileProblem::notOurs, false},
        {"a pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         LockFileProblem::notOurs, false},
        {"a folder", [](const fs::path& at) { fs::create_directories(at / "inside"); },
         LockFileProblem::folder, false},
        {"another user's",
         [](const fs::path& at) {
             test::writeText(at, "planted");
             ::chmod(at.c_str(), 0600);
             // Giving a file to another user takes root. Without root the file stays ours and
             // owner-only, so the row then expects it to be used.
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
             }
         },
         ::geteuid() == 0 ? LockFileProblem::notOurs : LockFileProblem::none, true},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const fs::path at = dir / "the.lock";
        c.plant(at);
        struct stat before {};
        // lstat looks at a link itself and not at its target, so the dangling link counts as
        // planted. Only the missing row leaves this false.
        const bool planted = ::lstat(at.c_str(), &before) == 0;
        const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const OpenedLockFile opened = openLockFile(folder, "the.lock");
        ::close(folder);
        EXPECT_EQ(opened.problem, c.problem) << c.name;
        struct stat after {};
        ASSERT_EQ(::lstat(at.c_str(), &after), 0) << c.name;
        if (c.problem != LockFileProblem::none) {
            EXPECT_LT(opened.fd, 0) << c.name;
            // The same inode shows that the refused entry was neither removed nor replaced.
            EXPECT_EQ(after.st_ino, before.st_ino) << c.name << ": left as it was";
            continue;
        }
        ASSERT_GE(opened.fd, 0) << c.name;
        struct stat held {};
        ASSERT_EQ(::fstat(opened.fd, &held), 0);
        // fstat asks the open descriptor and lstat asks the name. If they differed, the lock would
        // sit on a file that others no longer find under that name, and would keep nobody out.
        EXPECT_EQ(held.st_ino, after.st_ino) << c.name << ": the file under the name";
        EXPECT_EQ(held.st_mode & 0777, 0600u) << c.name;
        EXPECT_EQ(held.st_uid, ::geteuid()) << c.name;
        EXPECT_EQ(held.st_nlink, 1u) << c.name;
        // One made anew is empty (an inode number may come back at once).
        if (planted) {
            EXPECT_EQ(held.st_size > 0, c.sameFile) << c.name;
        }
        ::close(opened.fd);
    }
}

// A lock another program holds is tried for the bound given and no longer; a cancel ends the
// wait at once.
TEST(LockFile, AHeldLockIsWaitedOnOnlyWithinItsBound) {
    test::TempDir dir;
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const OpenedLockFile opened = openLockFile(folder, "the.lock");
    ::close(folder);
    ASSERT_GE(opened.fd, 0);
    {
        // Lives only in this block, so the lock is free again for the last try below.
        const test::HeldLock other(dir / "the.lock", LOCK_SH);
        ASSERT_TRUE(other.held());
        // An exclusive lock cannot join a shared one, so the whole bound passes and errno tells
        // that the lock was busy.
        EXPECT_FALSE(lockWithin(opened.fd, LOCK_EX, std::chrono::milliseconds(50)));
        EXPECT_EQ(errno, EWOULDBLOCK);
        // A bound of zero still makes one attempt.
        EXPECT_TRUE(lockWithin(opened.fd, LOCK_SH, std::chrono::milliseconds(0)))
            << "shared with a shared holder";
        ::flock(opened.fd, LOCK_UN);
        Flag cancelled;
        cancelled.set();
        // The flag is set beforehand, so the call must return without waiting; if it were ignored,
        // the test would hang for an hour.
        EXPECT_FALSE(lockWithin(opened.fd, LOCK_EX, std::chrono::hours(1), &cancelled));
    }
    EXPECT_TRUE(lockWithin(opened.fd, LOCK_EX, std::chrono::milliseconds(0)));
    ::close(opened.fd);
}

} // namespace
} // namespace velmo
