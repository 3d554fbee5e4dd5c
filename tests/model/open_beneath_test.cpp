/*
 * Checks that opens below a folder descriptor reach what lies inside and refuse links and paths
 * that lead out. The suite runs twice, with the step-by-step walk forced and not forced, and both
 * runs must give the same results. The fixture puts a private folder with some of the same file
 * names but other text beside the take, so what is read tells which folder was reached. A hook
 * that runs just before an open lets tests swap folders at that moment or count the opens.
 */
#include "model/folder_handle.h"
#include "model/open_beneath.h"
#include "model/regular_file.h"
#include "model/velmo_error.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file when the
    // function returns.
    std::ofstream(path) << text;
}

std::string readFd(int fd) {
    std::string text;
    char buffer[256];
    ssize_t got;
    // Longer files arrive in pieces of up to 256 bytes; both the end of the file and a read error
    // end the loop.
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(got));
    return text;
}

// A take-like folder with a file and a sub-folder, and beside it a private folder of the user's
// that no open below the take may reach.
class OpenBeneath : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // This setting outlives the test object, so TearDown puts it back.
        beneath_testing::forceWalk(GetParam());
        fs::create_directories(dir / "take/sub/deeper");
        fs::create_directories(dir / "private/sub");
        write(dir / "take/a.txt", "take");
        write(dir / "take/sub/b.txt", "take sub");
        write(dir / "take/sub/deeper/c.txt", "take deeper");
        write(dir / "private/a.txt", "secret");
        write(dir / "private/sub/b.txt", "secret sub");
        fs::create_symlink(dir / "private/a.txt", dir / "take/link.txt");
        fs::create_symlink(dir / "private", dir / "take/linkdir");
        fs::create_symlink(dir / "private/sub/b.txt", dir / "take/sub/link.txt");
        // A link's target is taken from the link's own folder, so this one leads to a.txt inside
        // the take.
        fs::create_symlink("../a.txt", dir / "take/sub/up.txt");
        // Opened once the tree stands. The handle holds the folder itself, so later renames do not
        // change where it leads.
        take = FolderHandle::open(dir / "take");
    }
    void TearDown() override {
        // Hooks capture locals of the test body by reference, and those are gone by now, so none
        // may stay behind.
        beneath_testing::setHook({});
        beneath_testing::forceWalk(false);
    }

    // What `relative` opens to, or the error.
    std::string opened(const std::string& relative, int flags = O_RDONLY) {
        const int fd = openBeneath(take.fd(), relative, flags);
        // A failure becomes text too, so one table can hold both file contents and error numbers.
        if (fd < 0) return "errno " + std::to_string(errno);
        const std::string text = readFd(fd);
        ::close(fd);
        return text;
    }

    // Declared before take, so it is destroyed after it.
    test::TempDir dir;
    FolderHandle take;
};

TEST_P(OpenBeneath, OpensOnlyWhatLiesBelowWithoutALinkOnTheWay) {
    const std::string loop = "errno " + std::to_string(ELOOP);
    // Expected for absolute and empty paths, for empty steps such as sub//b.txt, and for a step of
    // two dots, even in sub/../a.txt, which would end up inside again.
    const std::string outside = "errno " + std::to_string(EXDEV);
    const struct {
        std::string relative;
        std::string expected;
    } cases[] = {
        {"a.txt", "take"},
        {"sub/b.txt", "take sub"},
        {"sub/deeper/c.txt", "take deeper"},
        {"./a.txt", "take"},
        {"link.txt", loop},      // a link as the last step
        {"linkdir/a.txt", loop}, // a link as a folder step
        {"sub/link.txt", loop},  // a link deeper down
        {"sub/up.txt", loop},    // a relative link that stays inside is still a link
        {"..", outside},
        {"../private/a.txt", outside},
        {"sub/../a.txt", outside},
        {"sub/../../private/a.txt", outside},
        {(dir / "private/a.txt").string(), outside},
        {"", outside},
        {"sub//b.txt", outside},
        {"sub/", outside},
        {"missing.txt", "errno " + std::to_string(ENOENT)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(opened(c.relative), c.expected) << c.relative;

    // A look without opening: a link at any step is told from a missing file.
    const struct {
        // Here a path that climbs out is reported as a link as well, and a missing folder on the
        // way counts as missing, like a missing last step.
        std::string relative;
        BeneathEntry expected;
    } entries[] = {
        {"a.txt", BeneathEntry::regularFile}, {"sub", BeneathEntry::folder},
        {"link.txt", BeneathEntry::link},     {"linkdir/a.txt", BeneathEntry::link},
        {"sub/up.txt", BeneathEntry::link},   {"../private/a.txt", BeneathEntry::link},
        {"missing", BeneathEntry::missing},   {"sub/missing/x", BeneathEntry::missing},
    };
    for (const auto& e : entries)
        EXPECT_EQ(entryBeneath(take.fd(), e.relative), e.expected) << e.relative;
}

TEST_P(OpenBeneath, AFolderSwappedForALinkRightBeforeTheOpenIsRefused) {
    // Another user renames a step away and puts a link to the private folder in its place
    // between the caller's checks and its open.
    for (const std::string relative : {"sub/b.txt", "sub/deeper/c.txt"}) {
        // The first step of the path, which is sub for both.
        const fs::path step = dir / "take" / fs::path(relative).begin()->string();
        std::string seen;
        // The hook gets the folder descriptor and the whole relative path. It moves the real
        // folder aside and puts the link in its place before the open goes on.
        beneath_testing::setHook([&](int folder, const std::string& name) {
            EXPECT_EQ(folder, take.fd());
            seen = name;
            fs::rename(step, dir / "moved");
            fs::create_symlink(dir / "private", step);
        });
        EXPECT_EQ(opened(relative), "errno " + std::to_string(ELOOP)) << relative;
        // Shows that the hook ran; without the swap the refusal above would prove nothing.
        EXPECT_EQ(seen, relative);
        beneath_testing::setHook({});
        // Removes the link and brings the real folder back, so the next path starts from the same
        // tree.
        fs::remove(step);
        fs::rename(dir / "moved", step);
    }
    // The take folder itself swapped: the open still reaches the folder that was opened.
    beneath_testing::setHook([&](int, const std::string&) {
        fs::rename(dir / "take", dir / "moved");
        fs::create_symlink(dir / "private", dir / "take");
    });
    // The descriptor stays with the renamed folder; looking the path up again would have read
    // "secret".
    EXPECT_EQ(opened("a.txt"), "take");
}

TEST_P(OpenBeneath, CreatesBelowWithItsModeAndNeverThroughALink) {
    const int fd = openBeneath(take.fd(), "sub/new.txt", O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Close-on-exec is set although the flags passed in did not ask for it.
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);
    EXPECT_LT(openBeneath(take.fd(), "linkdir/new.txt", O_WRONLY | O_CREAT | O_EXCL, 0600), 0);
    EXPECT_EQ(errno, ELOOP);
    // Following the link here would empty the private file, whose text is checked at the end.
    EXPECT_LT(openBeneath(take.fd(), "link.txt", O_WRONLY | O_TRUNC), 0);
    EXPECT_FALSE(fs::exists(dir / "private/new.txt"));
    std::ifstream in(dir / "private/a.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "secret");
}

TEST_P(OpenBeneath, FolderHandlesAndRegularFilesGoThroughIt) {
    EXPECT_THROW(take.subfolder("linkdir"), VelmoError);
    EXPECT_THROW(take.subfolder(".."), VelmoError);
    EXPECT_THROW(take.ownSubfolder("linkdir"), VelmoError);
    const FolderHandle sub = take.subfolder("sub");
    EXPECT_TRUE(RegularFile(sub.fd(), "b.txt").valid());
    EXPECT_TRUE(RegularFile(take.fd(), "sub/deeper/c.txt").valid());
    for (const char* name : {"link.txt", "linkdir/a.txt", "../private/a.txt"}) {
        // RegularFile reports a refusal through valid(), where the folder handle throws.
        const RegularFile file(take.fd(), name);
        EXPECT_FALSE(file.valid()) << name;
    }
    // The hook runs once for each open, so a count of 2 shows that both classes go through
    // openBeneath.
    int calls = 0;
    beneath_testing::setHook([&](int, const std::string&) { ++calls; });
    (void)take.subfolder("sub");
    (void)RegularFile(take.fd(), "a.txt");
    EXPECT_EQ(calls, 2);
}

// The parameter goes to forceWalk: true runs the tests with the walk forced, false without it, and
// the names tell the two runs apart.
INSTANTIATE_TEST_SUITE_P(Kernel, OpenBeneath, ::testing::Values(false, true),
                         [](const auto& row) { return row.param ? "Walk" : "Openat2"; });

} // namespace
} // namespace velmo
