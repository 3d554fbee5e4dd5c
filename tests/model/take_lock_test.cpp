#include "model/interrupted_takes.h"
#include "model/project.h"
#include "model/project_write.h"
#include "model/take_lock.h"
#include "model/velmo_error.h"
#include "support/held_lock.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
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

namespace fs = std::filesystem;

Project::Ptr savedTake(const fs::path& folder) {
    fs::create_directories(folder);
    auto take = std::make_shared<Project>(folder, Recording{}, Edit{});
    take->save();
    return take;
}

std::optional<Project::MovieFacts> aMovie(const FolderHandle&, const std::string&) {
    return Project::MovieFacts{Size{640, 480}, 10};
}

// Anyone who can read a take folder can lock it; a save, a recording's lock and recovery go on
// all the same.
TEST(TakeSave, ALockOnTheTakeFolderHoldsNothingUp) {
    for (int operation : {LOCK_SH, LOCK_EX}) {
        test::TempDir library;
        const fs::path folder = library / "take";
        auto take = savedTake(folder);
        test::writeText(library / "cut" / "screen.mov", "");
        const test::HeldLock onTake(folder, operation), onCut(library / "cut", operation);
        ASSERT_TRUE(onTake.held() && onCut.held());

        take->title = "Renamed";
        take->save();
        // As the command line's automations save.
        take->saveChange([](Edit& edit) { edit.zooms.push_back(Zoom{.start = 0, .end = 1}); });
        EXPECT_EQ(Project::load(folder)->title, "Renamed");
        EXPECT_EQ(Project::load(folder)->edit().zooms.size(), 1u);
        { const TakeLock recording(folder); }
        const auto recovered = Project::recoverInterrupted(
            library.path(), Style{}, aMovie, [](const Recording&, const Style&) { return Edit{}; });
        EXPECT_EQ(recovered.recovered, 1);
        EXPECT_TRUE(fs::exists(library / "cut" / "project.json"));

        // What the writers lock instead is gone once they are done.
        EXPECT_FALSE(fs::exists(fs::symlink_status(folder / kProjectLockFile)));
    }
}

// Another program of this user that keeps the take busy ends a save after a bounded wait, with a
// sentence; the document stays as it was and the next save goes through. The opening's clean-up
// leaves a held lock alone and clears one left behind by a writer that died.
TEST(TakeSave, ATakeKeptBusyEndsTheSaveWithASentence) {
    test::TempDir dir;
    auto take = savedTake(dir.path());
    const std::string before = test::readText(dir / "project.json");
    {
        // Made owner-only by the other program, as every writer makes it.
        ::close(::open((dir / kProjectLockFile).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        const test::HeldLock busy(dir / kProjectLockFile);
        ASSERT_TRUE(busy.held());
        take->title = "Busy";
        try {
            take->save();
            ADD_FAILURE() << "saved although another program held the take";
        } catch (const VelmoError& e) {
            EXPECT_EQ(std::string(e.what()), "Couldn't save “" + dir.path().filename().string() +
                                                 "”: another program is saving it. Try again in "
                                                 "a moment.");
        }
        EXPECT_EQ(test::readText(dir / "project.json"), before);
        removeStaleProjectWrites(FolderHandle::open(dir.path()));
        EXPECT_TRUE(fs::exists(dir / kProjectLockFile));
    }
    removeStaleProjectWrites(FolderHandle::open(dir.path()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / kProjectLockFile)));
    take->save();
    EXPECT_EQ(Project::load(dir.path())->title, "Busy");
}

// Whatever stands under the lock's name that isn't a plain file of ours is never used or waited
// on; the save says why.
TEST(TakeSave, AnythingPlantedAsTheLockStopsTheSaveWithASentence) {
    enum class Planted { link, fifo, folder };
    for (Planted planted : {Planted::link, Planted::fifo, Planted::folder}) {
        test::TempDir dir;
        const fs::path folder = dir / "take";
        auto take = savedTake(folder);
        test::writeText(dir / "victim", "mine\n");
        ::chmod((dir / "victim").c_str(), 0644);
        fs::remove(folder / kProjectLockFile);
        const fs::path lock = folder / kProjectLockFile;
        if (planted == Planted::link) fs::create_symlink(dir / "victim", lock);
        if (planted == Planted::fifo) {
            ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0);
        }
        if (planted == Planted::folder) fs::create_directory(lock);
        EXPECT_THROW(take->save(), VelmoError);
        EXPECT_EQ(test::readText(dir / "victim"), "mine\n");
        EXPECT_EQ(fs::status(dir / "victim").permissions(), fs::perms(0644));
    }
}

} // namespace
} // namespace velmo
