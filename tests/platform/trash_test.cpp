// The desktop's Trash on real file systems: the home Trash, the Trash at the top of another file
// system, and Trash folders that can't be written, where nothing may be lost and nothing waits.

#include "platform/files/trash.h"
#include "support/bind_mount.h"
#include "support/small_disk.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;
using Kind = TrashResult::Kind;

// A take-like folder with a file in it.
fs::path makeItem(const fs::path& at) {
    fs::create_directories(at);
    test::writeText(at / "screen.mov", "movie");
    return at;
}

std::string infoOf(const fs::path& trash, const std::string& name) {
    return test::readText(trash / "info" / (name + ".trashinfo"));
}

TEST(Trash, TheHomeTrashTakesItemsUnderFreeNames) {
    test::TempDir dir;
    const fs::path data = dir / "data";
    const TrashPlaces places{data};
    const fs::path first = makeItem(dir / "lib" / "Demo take #1");
    auto result = moveToTrash(first, places);
    ASSERT_EQ(result.kind, Kind::moved) << result.why;
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(result.trashedAs, data / "Trash" / "files" / "Demo take #1");
    EXPECT_EQ(test::readText(result.trashedAs / "screen.mov"), "movie");
    const std::string info = infoOf(data / "Trash", "Demo take #1");
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + (dir / "lib").string() +
                             "/Demo%20take%20%231\n"
                             "DeletionDate=",
                         0),
              0u)
        << info;

    // The same name again: beside it, never over it.
    const fs::path second = makeItem(dir / "lib" / "Demo take #1");
    result = moveToTrash(second, places);
    ASSERT_EQ(result.kind, Kind::moved) << result.why;
    EXPECT_EQ(result.trashedAs.filename(), "Demo take #1.2");
    EXPECT_TRUE(fs::exists(data / "Trash" / "info" / "Demo take #1.2.trashinfo"));
    EXPECT_EQ(test::readText(data / "Trash" / "files" / "Demo take #1" / "screen.mov"), "movie");

    // A link is moved itself; what it names stays.
    const fs::path target = makeItem(dir / "elsewhere" / "Linked");
    fs::create_directory_symlink(target, dir / "lib" / "Linked");
    result = moveToTrash(dir / "lib" / "Linked", places);
    ASSERT_EQ(result.kind, Kind::moved) << result.why;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(result.trashedAs)));
    EXPECT_TRUE(fs::exists(target / "screen.mov"));

    EXPECT_EQ(moveToTrash(dir / "lib" / "missing", places).kind, Kind::gone);
}

// A Trash folder nobody may write (chmod, or for root a read-only bind): the move ends at once,
// the item stays whole where it was, and no half of it is left in the Trash.
TEST(Trash, AFolderThatCantBeWrittenKeepsTheItemAndSaysWhich) {
    for (const std::string part : {"info", "files"}) {
        SCOPED_TRACE(part);
        test::TempDir dir;
        const fs::path trash = dir / "data" / "Trash";
        fs::create_directories(trash / "info");
        fs::create_directories(trash / "files");
        auto readOnly = std::make_unique<test::ReadOnlyFolder>(trash / part);
        if (!readOnly->holds())
            GTEST_SKIP() << "can't make a folder read-only: " << readOnly->why();
        const fs::path item = makeItem(dir / "lib" / "Demo");
        const auto result = moveToTrash(item, {dir / "data"});
        EXPECT_EQ(result.kind, Kind::refused);
        EXPECT_NE(result.why.find((trash / part).string()), std::string::npos) << result.why;
        EXPECT_EQ(test::readText(item / "screen.mov"), "movie");
        readOnly.reset();
        EXPECT_TRUE(fs::is_empty(trash / "info"));
        EXPECT_TRUE(fs::is_empty(trash / "files"));
    }
}

// An item on another file system goes to the Trash at that file system's top: an administrator's
// sticky .Trash/<uid>, else .Trash-<uid>; where neither can be had, it stays and the user hears
// why. Never copied across to the home Trash, never deleted.
TEST(Trash, AnotherFileSystemUsesItsOwnTrashOrNone) {
    test::TempDir dir;
    const fs::path top = dir / "disk";
    fs::create_directories(top);
    test::SmallDisk disk(top, 8 << 20);
    if (!disk.mounted()) GTEST_SKIP() << "can't mount a tmpfs here: " << disk.why();
    const std::string uid = std::to_string(::geteuid());
    struct Case {
        std::string name;
        std::function<void()> prepare;
        std::optional<fs::path> trash; // none: refused
    };
    const Case cases[] = {
        {"none yet: .Trash-uid is made", [] {}, top / (".Trash-" + uid)},
        {"an administrator's sticky .Trash",
         [&] {
             fs::create_directories(top / ".Trash");
             ::chmod((top / ".Trash").c_str(), 01777);
         },
         top / ".Trash" / uid},
        {"a .Trash that isn't sticky is passed over",
         [&] { fs::create_directories(top / ".Trash"); }, top / (".Trash-" + uid)},
        {"a .Trash that is a link is passed over",
         [&] {
             fs::create_directories(top / "shared");
             ::chmod((top / "shared").c_str(), 01777);
             fs::create_directory_symlink(top / "shared", top / ".Trash");
         },
         top / (".Trash-" + uid)},
        {"no Trash can be had", [&] { test::writeText(top / (".Trash-" + uid), "in the way"); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::directory_iterator(top))
            fs::remove_all(entry.path());
        c.prepare();
        const fs::path item = makeItem(top / "lib" / "Demo");
        const auto result = moveToTrash(item, {dir / "data"});
        if (c.trash) {
            ASSERT_EQ(result.kind, Kind::moved) << result.why;
            EXPECT_EQ(result.trashedAs, *c.trash / "files" / "Demo");
            EXPECT_EQ(test::readText(*c.trash / "files" / "Demo" / "screen.mov"), "movie");
            // Paths in a Trash at a file system's top count from that top.
            EXPECT_NE(infoOf(*c.trash, "Demo").find("\nPath=lib/Demo\n"), std::string::npos);
        } else {
            EXPECT_EQ(result.kind, Kind::refused);
            EXPECT_EQ(result.why, "The drive it is on has no Trash that Brisora Recorder can use.");
            EXPECT_EQ(test::readText(item / "screen.mov"), "movie");
        }
        EXPECT_FALSE(fs::exists(dir / "data" / "Trash" / "files" / "Demo"))
            << "never copied to the home Trash";
    }
}

} // namespace
} // namespace velmo
