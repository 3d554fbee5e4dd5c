/*
 * Checks which left-over export files a clean-up deletes and which it must leave alone. The first
 * test fills one folder with look-alike names, a file still locked by its writer, a link and a
 * folder, runs removeStaleExports, then releases the lock and runs it again. The second test
 * checks how deep the library-wide clean-up goes.
 */
#include "model/uuid.h"
#include "platform/files/export_temporaries.h"
#include "support/temp_dir.h"

#include <fstream>
#include <gtest/gtest.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

TEST(StaleExports, OnlyUnheldExportFilesGo) {
    test::TempDir dir;
    const std::string id = Uuid::random().string();
    // Differs from id just in the case of its hex letters, and its row expects the file to stay,
    // so letter case is part of the exact form.
    std::string lower = id;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    auto write = [&](const std::string& name) { std::ofstream(dir / name) << "movie"; };
    struct Case {
        std::string name;
        bool removed;
    };
    // The row of 36 dashes is as long as an id and has a dash wherever an id has one, so checking
    // length and dash positions alone would wrongly delete it.
    const std::vector<Case> cases = {
        {".velmo-export-" + id + ".mp4", true},
        {".velmo-export-" + id + ".mov", true},
        {".velmo-export-" + id + ".gif", false},
        {".velmo-export-notes.mp4", false},
        {".velmo-audio-" + id + ".mp4", false},
        {"movie.mp4", false},
        // A user's own files of the same length: only the exporter's exact form goes.
        {".velmo-export-my own holiday film - final cut v2!!.mp4", false},
        {".velmo-export-" + lower + ".mp4", false},
        {".velmo-export-" + std::string(36, '-') + ".mp4", false},
    };
    for (const Case& c : cases)
        write(c.name);
    // Being written: locked from its creation.
    const fs::path busy = dir / (".velmo-export-" + Uuid::random().string() + ".mp4");
    // Must stay in scope across the first clean-up, since its lock is what protects the file. The
    // refused second holder below is destroyed at once, and that must not remove the file either.
    LockedTemporary held(busy);
    ASSERT_TRUE(held.held());
    EXPECT_FALSE(LockedTemporary(busy).held()) << "the name is taken";
    // Links and folders with an export's name are not followed or emptied.
    fs::create_directories(dir / "elsewhere");
    write("elsewhere/target.mp4");
    const std::string link = ".velmo-export-" + Uuid::random().string() + ".mov";
    fs::create_symlink(dir / "elsewhere" / "target.mp4", dir / link);
    const std::string folder = ".velmo-export-" + Uuid::random().string() + ".mp4";
    // The inner folder makes this one non-empty, so a recursive delete would show up as a loss.
    fs::create_directories(dir / folder / "inside");

    removeStaleExports(dir.path());
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::exists(busy));
    EXPECT_TRUE(fs::is_symlink(dir / link));
    EXPECT_TRUE(fs::exists(dir / "elsewhere" / "target.mp4"));
    EXPECT_TRUE(fs::exists(dir / folder / "inside"));

    // Once its writer lets go, the file is a left-over like any other.
    held = LockedTemporary();
    removeStaleExports(dir.path());
    EXPECT_FALSE(fs::exists(busy));
}

TEST(StaleExports, TheLibraryAndItsTakeFoldersAreCleaned) {
    test::TempDir library;
    const std::string name = ".velmo-export-" + Uuid::random().string() + ".mov";
    fs::create_directories(library / "Take" / "cursors");
    // The same name at three depths: the library, a folder in it, and one level deeper, where it
    // has to survive.
    for (const fs::path& at :
         {library / name, library / "Take" / name, library / "Take" / "cursors" / name})
        std::ofstream(at) << "movie";
    removeStaleExportsInLibrary(library.path());
    EXPECT_FALSE(fs::exists(library / name));
    EXPECT_FALSE(fs::exists(library / "Take" / name));
    EXPECT_TRUE(fs::exists(library / "Take" / "cursors" / name))
        << "only take folders are looked at";
}

} // namespace
} // namespace velmo
