#include "platform/files/disk_reserve.h"
#include "platform/files/free_space.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Blocks the file takes on disk, in bytes.
std::int64_t allocated(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? std::int64_t(info.st_blocks) * 512 : -1;
}

// The space is really taken from the volume while held, and free again once released.
TEST(DiskReserve, HoldsSpaceOnTheVolumeUntilReleased) {
    test::TempDir dir;
    fs::create_directories(dir / "disk");
    test::SmallDisk disk(dir / "disk", 8 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "can't mount a tmpfs here: " << disk.why();
    const auto file = dir / "disk" / ".space-reserve";
    const auto before = *availableBytes(dir / "disk");
    {
        DiskReserve reserve(FolderHandle::open(dir / "disk"), ".space-reserve");
        EXPECT_EQ(allocated(file), 0); // made at once, holding nothing until grown
        ASSERT_TRUE(reserve.keepAtLeast(2 << 20));
        EXPECT_GE(allocated(file), 2 << 20);
        EXPECT_LE(*availableBytes(dir / "disk"), before - (2 << 20));
        EXPECT_TRUE(reserve.keepAtLeast(1 << 20)); // held already
        EXPECT_EQ(reserve.held(), 2 << 20);
        // More than the disk has: refused, and what is held stays held.
        EXPECT_FALSE(reserve.keepAtLeast(16 << 20));
        EXPECT_EQ(reserve.held(), 2 << 20);
        reserve.release();
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(*availableBytes(dir / "disk"), before);
        EXPECT_FALSE(reserve.keepAtLeast(1 << 20)); // released for good
        ASSERT_TRUE(
            DiskReserve(FolderHandle::open(dir / "disk"), ".space-reserve").keepAtLeast(1 << 20));
    }
    EXPECT_FALSE(fs::exists(file)); // the one that went out of scope gave its space back
}

} // namespace
} // namespace velmo
