// The desktop's Trash on real file systems: the home Trash, the Trash at the top of another file
// system, and Trash folders that can't be written, where nothing may be lost and nothing waits.

#include "platform/files/trash.h"
#include "support/bind_mount.h"
#include "support/small_disk.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"

#include <atomic>
#include <fmt/format.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;
using Kind = TrashResult::Kind;
constexpr uid_t kOtherUser = 4242;

// A take-like folder with a file in it.
fs::path makeItem(const fs::path& at) {
    fs::create_directories(at);
    test::writeText(at / "screen.mov", "movie");
    return at;
}

// A file system of its own (a tmpfs) mounted at `top`, made for it.
std::unique_ptr<test::SmallDisk> driveAt(const fs::path& top) {
    fs::create_directories(top);
    return std::make_unique<test::SmallDisk>(top, 8 << 20);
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
    const auto disk = driveAt(top);
    if (!disk->mounted()) GTEST_SKIP() << "can't mount a tmpfs here: " << disk->why();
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
        {"a sticky .Trash of another user is passed over",
         [&] {
             fs::create_directories(top / ".Trash");
             ::chmod((top / ".Trash").c_str(), 01777);
             ASSERT_EQ(::chown((top / ".Trash").c_str(), kOtherUser, kOtherUser), 0);
         },
         top / (".Trash-" + uid)},
        {"a .Trash/<uid> of another user is passed over",
         [&] {
             fs::create_directories(top / ".Trash" / uid);
             ::chmod((top / ".Trash").c_str(), 01777);
             ASSERT_EQ(::chown((top / ".Trash" / uid).c_str(), kOtherUser, kOtherUser), 0);
         },
         top / (".Trash-" + uid)},
        {"a .Trash/<uid> that is a link is passed over",
         [&] {
             fs::create_directories(top / ".Trash");
             ::chmod((top / ".Trash").c_str(), 01777);
             fs::create_directories(top / "theirs");
             fs::create_directory_symlink(top / "theirs", top / ".Trash" / uid);
         },
         top / (".Trash-" + uid)},
        {"a .Trash that is a link is passed over",
         [&] {
             fs::create_directories(top / "shared");
             ::chmod((top / "shared").c_str(), 01777);
             fs::create_directory_symlink(top / "shared", top / ".Trash");
         },
         top / (".Trash-" + uid)},
        {"no Trash can be had", [&] { test::writeText(top / (".Trash-" + uid), "in the way"); },
         std::nullopt},
        {"a .Trash-uid others can use is no Trash",
         [&] {
             fs::create_directories(top / (".Trash-" + uid));
             ::chmod((top / (".Trash-" + uid)).c_str(), 0777);
         },
         std::nullopt},
        {"a .Trash-uid of another user is no Trash",
         [&] {
             fs::create_directories(top / (".Trash-" + uid));
             ASSERT_EQ(::chown((top / (".Trash-" + uid)).c_str(), kOtherUser, kOtherUser), 0);
         },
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
        EXPECT_FALSE(fs::exists(top / "theirs" / "files")) << "never put in another user's folder";
    }
}

// Another user who can write the drive's top folder keeps swapping this user's .Trash/<uid> for
// a link to a folder of theirs: every take moved lands in a Trash of this user's, or stays.
TEST(Trash, ASwappedTrashFolderNeverTakesItemsElsewhere) {
    test::TempDir dir;
    const fs::path top = dir / "disk";
    const auto disk = driveAt(top);
    if (!disk->mounted()) GTEST_SKIP() << "can't mount a tmpfs here: " << disk->why();
    const std::string uid = std::to_string(::geteuid());
    fs::create_directories(top / ".Trash" / uid);
    ::chmod((top / ".Trash").c_str(), 01777);
    fs::create_directories(top / "theirs");

    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        const fs::path own = top / ".Trash" / uid;
        const fs::path away = top / ".Trash" / "away";
        while (!stop) {
            std::error_code ec;
            fs::rename(own, away, ec);
            fs::create_directory_symlink(top / "theirs", own, ec);
            std::this_thread::yield();
            fs::remove(own, ec);
            fs::rename(away, own, ec);
        }
    });
    std::vector<TrashResult> results;
    std::vector<fs::path> items;
    for (int i = 0; i < 200; ++i) {
        items.push_back(makeItem(top / "lib" / fmt::format("Take {}", i)));
        results.push_back(moveToTrash(items.back(), {dir / "data"}));
    }
    stop = true;
    swapper.join();
    EXPECT_TRUE(fs::is_empty(top / "theirs")) << "an item went to the other user's folder";
    const fs::path own = top / ".Trash" / uid;
    const fs::path away = top / ".Trash" / "away";
    int moved = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(items[i].filename().string());
        const auto& result = results[i];
        ASSERT_NE(result.kind, Kind::gone);
        if (result.kind == Kind::refused) {
            EXPECT_EQ(test::readText(items[i] / "screen.mov"), "movie") << result.why;
            continue;
        }
        ++moved;
        EXPECT_FALSE(fs::exists(items[i]));
        const fs::path folder = result.trashedAs.parent_path();
        ASSERT_TRUE(folder == own / "files" || folder == top / (".Trash-" + uid) / "files")
            << result.trashedAs;
        // The Trash folder it went to may be under the name the other user last gave it.
        fs::path at = result.trashedAs;
        if (!fs::exists(at)) at = away / "files" / result.trashedAs.filename();
        EXPECT_EQ(test::readText(at / "screen.mov"), "movie") << result.trashedAs;
    }
    EXPECT_GT(moved, 0);
}

// The Trash's folder taken away between its checks and the move: the item stays, and the user
// hears that it did; nothing says it was moved or was never there.
TEST(Trash, AFolderRemovedBeforeTheMoveIsARefusal) {
    test::TempDir dir;
    const fs::path trash = dir / "data" / "Trash";
    const fs::path item = makeItem(dir / "lib" / "Demo");
    TrashPlaces places{dir / "data"};
    places.beforeMove = [&] { fs::remove(trash / "files"); };
    const auto result = moveToTrash(item, places);
    EXPECT_EQ(result.kind, Kind::refused);
    EXPECT_NE(result.why.find("was removed"), std::string::npos) << result.why;
    EXPECT_EQ(test::readText(item / "screen.mov"), "movie");
    EXPECT_TRUE(fs::is_empty(trash / "info"));
}

// A take's name that leaves no room in the Trash for its info file's suffix: the entry there gets
// a shorter name, cut between characters, the info file keeps the whole path, and the same name
// again still finds room.
TEST(Trash, ALongNameIsShortenedInTheTrash) {
    test::TempDir dir;
    const fs::path trash = dir / "data" / "Trash";
    // 250 bytes, two-byte characters where the names are cut.
    const std::string longName = std::string(240, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" + "bb";
    ASSERT_EQ(longName.size(), 250u);
    for (const std::string suffix : {"", ".2"}) {
        SCOPED_TRACE(suffix);
        const fs::path item = makeItem(dir / "lib" / longName);
        const auto result = moveToTrash(item, {dir / "data"});
        ASSERT_EQ(result.kind, Kind::moved) << result.why;
        EXPECT_FALSE(fs::exists(item));
        EXPECT_EQ(test::readText(result.trashedAs / "screen.mov"), "movie");
        const std::string entry = result.trashedAs.filename().string();
        EXPECT_LE(entry.size() + std::string(".trashinfo").size(), 255u);
        ASSERT_TRUE(entry.ends_with(suffix)) << entry;
        const std::string stem = entry.substr(0, entry.size() - suffix.size());
        EXPECT_GE(stem.size(), 240u);
        EXPECT_TRUE(longName.starts_with(stem)) << entry;
        EXPECT_NE(static_cast<unsigned char>(longName[stem.size()]) & 0xC0, 0x80)
            << "cut inside a character";
        EXPECT_NE(infoOf(trash, entry).find("%C3%A9%C3%A9%C3%A9%C3%A9bb\n"), std::string::npos);
    }
}

} // namespace
} // namespace velmo
