/*
 * Checks what saving does to permissions. One test puts different things under the name
 * project.json, saves a take over them twice and compares the mode of the result with a table. The
 * other reads the process's umask again and again while a second thread writes files, since the
 * umask is shared by the threads of a process.
 */
#include "model/file_mode.h"
#include "model/project.h"
#include "model/whole_file.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// lstat doesn't follow links, so a link left in place fails the regular file check instead of
// passing with its target's mode. The mask 07777 keeps the set-id and sticky bits, so one carried
// over by mistake would show.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << path;
    return st.st_mode & 07777;
}

// project.json takes the permissions of the file it replaces only when that is a regular file of
// ours; whatever else was planted under its name gives the default, and later saves keep it.
TEST(ProjectWrite, ThePermissionsComeOnlyFromARegularFileOfOurs) {
    struct Row {
        const char* what;
        std::function<void(const fs::path& document, const fs::path& dir)> plant;
        // The default can't be a constant in the table because it depends on the umask;
        // newFileMode() supplies it when the row runs.
        mode_t saved; // 0: the default
    };
    const Row rows[] = {
        {"nothing", [](const fs::path&, const fs::path&) {}, 0},
        {"fifo 0666",
         [](const fs::path& doc, const fs::path&) { ASSERT_EQ(::mkfifo(doc.c_str(), 0666), 0); },
         0},
        {"link to a 06777 file",
         [](const fs::path& doc, const fs::path& dir) {
             test::writeText(dir / "open.txt", "open\n");
             ASSERT_EQ(::chmod((dir / "open.txt").c_str(), 06777), 0);
             fs::create_symlink(dir / "open.txt", doc);
         },
         0},
        {"our own 0600 file",
         [](const fs::path& doc, const fs::path&) {
             test::writeText(doc, "{}");
             ASSERT_EQ(::chmod(doc.c_str(), 0600), 0);
         },
         0600},
        {"our own set-id file",
         [](const fs::path& doc, const fs::path&) {
             test::writeText(doc, "{}");
             // The permission bits are taken over but the set-id bits are not: 06640 has to come
             // out as 0640.
             ASSERT_EQ(::chmod(doc.c_str(), 06640), 0);
         },
         0640},
        {"another user's 0666 file",
         [](const fs::path& doc, const fs::path&) {
             test::writeText(doc, "{}");
             ASSERT_EQ(::chmod(doc.c_str(), 0666), 0);
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(doc.c_str(), 65534, 65534), 0);
             }
         },
         0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Giving a file to another user takes root, and without that this row would test a file of
        // our own. The row is found by its exact text, so the two strings must stay the same.
        if (std::string(row.what) == "another user's 0666 file" && ::geteuid() != 0) continue;
        test::TempDir dir;
        const fs::path folder = dir / "take";
        fs::create_directories(folder);
        row.plant(folder / "project.json", dir.path());
        // Built in memory and not loaded, since a pipe or a missing file under that name is no
        // document to read.
        Project take(folder, Recording{}, Edit{});
        take.save();
        const mode_t expected = row.saved ? row.saved : newFileMode();
        EXPECT_EQ(modeOf(folder / "project.json"), expected);
        take.title = "Again";
        take.save();
        EXPECT_EQ(modeOf(folder / "project.json"), expected);
        if (fs::exists(dir / "open.txt")) {
            // Only the row with the link makes open.txt. Its mode and text are unchanged, so the
            // save replaced the link and didn't write through it.
            EXPECT_EQ(modeOf(dir / "open.txt"), 06777u);
            EXPECT_EQ(test::readText(dir / "open.txt"), "open\n");
        }
    }
}

// The writers never change the umask to learn it: a file another thread makes meanwhile would
// get the wrong permissions. The kernel shows the umask without changing it.
TEST(ProjectWrite, WritingLeavesTheUmaskAlone) {
    // Takes the rest of the line after the six characters of "Umask:" and reads it as octal, so
    // 0022 gives 18, the same as 022. It returns -1 if there is no such line.
    auto umaskNow = [] {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("Umask:", 0) == 0) return std::stoi(line.substr(6), nullptr, 8);
        return -1;
    };
    if (umaskNow() < 0) GTEST_SKIP() << "no umask in /proc/self/status";
    // Sets a known value to watch for and keeps the old one, which is put back before the final
    // check.
    const mode_t before = ::umask(022);
    test::TempDir dir;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // Four names are used in turn, so the first four writes create files and the other 396
        // replace them.
        for (int i = 0; i < 400; ++i)
            writeFileAtomically(dir / ("file" + std::to_string(i % 4)), "x");
        done = true;
    });
    int seen = 022;
    // Ends at the first different value, so that it is still in seen when the check comes.
    while (!done && seen == 022)
        seen = umaskNow();
    writer.join();
    ::umask(before);
    EXPECT_EQ(seen, 022);
}

} // namespace
} // namespace velmo
