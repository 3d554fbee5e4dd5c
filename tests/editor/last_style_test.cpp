#include "editor/last_style.h"
#include "support/temp_dir.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace velmo::test {
namespace {

TEST(LastStyle, IsWrittenOnlyWhenItChanged) {
    TempDir dir;
    Settings settings(dir / "settings.json");
    settings.set("velmo.other", 1);
    Style style;
    style.radius = 5;
    storeLastStyle(settings, style);
    ASSERT_EQ(lastStyle(settings), style);

    // The same look again leaves the file alone; the rename of a rewrite would give a new inode.
    struct stat before {};
    ASSERT_EQ(::stat((dir / "settings.json").c_str(), &before), 0);
    storeLastStyle(settings, style);
    Settings reread(dir / "settings.json");
    storeLastStyle(reread, style);
    struct stat after {};
    ASSERT_EQ(::stat((dir / "settings.json").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);

    style.radius = 6;
    storeLastStyle(reread, style);
    EXPECT_EQ(lastStyle(Settings(dir / "settings.json")), style);

    // A look that can't be written removes the key instead of keeping a stale one.
    style.padding = NAN;
    storeLastStyle(reread, style);
    EXPECT_FALSE(lastStyle(reread));
    EXPECT_EQ(reread.getInt("velmo.other", 0), 1);
}

} // namespace
} // namespace velmo::test
