#include "model/velmo_error.h"
#include "platform/files/scratch_folder.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Scratch files hold the user's media while a tool works: nobody else may read them or find
// them by name, whatever the folder was like before.
TEST(ScratchFolder, FilesArePrivateAndNamelessInAFolderOfTheUsersAlone) {
    test::TempDir dir;
    test::ScopedEnv env{{"XDG_CACHE_HOME=" + dir.path().string()}};
    const fs::path folder = dir / "Velmo" / "scratch";
    // Left open to everyone by something older: closed before use.
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all);

    const int fd = scratch::openFile();
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_TRUE(test::namesIn(folder).empty()) << "a name another program could open";
    const char voice[] = "voice";
    ASSERT_EQ(::pwrite(fd, voice, sizeof voice, 0), ssize_t(sizeof voice));
    char back[sizeof voice] = {};
    ASSERT_EQ(::pread(fd, back, sizeof back, 0), ssize_t(sizeof back));
    EXPECT_STREQ(back, voice);
    ::close(fd);
    EXPECT_TRUE(test::namesIn(folder).empty());

    const fs::path work = scratch::newFolder("velmo-render-test-");
    EXPECT_EQ(work.parent_path(), folder);
    EXPECT_EQ(work.filename().string().rfind("velmo-render-test-", 0), 0u);
    EXPECT_EQ(modeOf(work), 0700u);
    fs::remove(work);

    // A link in the folder's place (to a folder others can read) is refused, never used.
    fs::remove(folder);
    fs::create_directory(dir / "shared");
    fs::permissions(dir / "shared", fs::perms::all);
    fs::create_directory_symlink(dir / "shared", folder);
    EXPECT_THROW(scratch::openFile(), VelmoError);
    EXPECT_THROW(scratch::newFolder("x-"), VelmoError);
    EXPECT_TRUE(test::namesIn(dir / "shared").empty());
    EXPECT_EQ(modeOf(dir / "shared"), 0777u);
}

} // namespace
} // namespace velmo
