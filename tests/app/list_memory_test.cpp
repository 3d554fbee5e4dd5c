// Listing reads only a take's summary: the real `velmo --cli list` and `info` on a take whose
// project.json holds 50 MB of empty cursor entries take no more memory than on a small take,
// whatever the size of the tracks; a six-hour take is listed like any other.

#include "app/cli_run.h"
#include "model/project.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Peak resident memory of the real executable run with `args`, in KiB; its standard output.
struct MeasuredRun {
    int status = -1;
    long peakKiB = 0;
    std::string out;
};

MeasuredRun runMeasured(const std::vector<std::string>& args, const fs::path& library,
                        const fs::path& scratch) {
    const fs::path outFile = scratch / "out.txt";
    const pid_t pid = test::startCli(args,
                                     {"VELMO_LIBRARY=" + library.string(),
                                      "VELMO_CONFIG_DIR=" + (scratch / "config").string(),
                                      "QT_QPA_PLATFORM=offscreen"},
                                     outFile, scratch / "err.txt");
    int wstatus = 0;
    rusage usage{};
    ::wait4(pid, &wstatus, 0, &usage);
    MeasuredRun run;
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.peakKiB = usage.ru_maxrss;
    run.out = test::readText(outFile);
    return run;
}

// A take whose recording's cursor track is `entries` copies of `entry`, written in pieces.
void writeTake(const fs::path& folder, double duration, const std::string& entry,
               std::size_t entries) {
    fs::create_directories(folder);
    Recording recording;
    recording.duration = duration;
    recording.pixelSize = {1920, 1080};
    Project(folder, recording, Edit{}).save();
    const std::string text = test::readText(folder / "project.json");
    const std::size_t at = text.find(R"("cursor":[])");
    ASSERT_NE(at, std::string::npos);
    std::ofstream out(folder / "project.json", std::ios::binary | std::ios::trunc);
    out << text.substr(0, at) << R"("cursor":[)";
    std::string block;
    for (int i = 0; i < 4096; ++i)
        block += entry + ",";
    for (std::size_t done = 0; done + 4096 < entries; done += 4096)
        out << block;
    out << entry << "]" << text.substr(at + std::string(R"("cursor":[])").size());
}

// The bound: listing the 50 MB take takes at most 16 MiB more than listing a small one (the
// whole parse took about 41 times the file, 2 GB).
TEST(ListMemory, ATakeOfFiftyMegabytesOfCursorListsInTheMemoryOfASmallOne) {
    test::TempDir dir;
    writeTake(dir / "small" / "Take", 60, "{}", 10);
    writeTake(dir / "large" / "Take", 60, "{}", 50'000'000 / 3);
    ASSERT_GT(fs::file_size(dir / "large" / "Take" / "project.json"), 50'000'000u);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"list"}, std::vector<std::string>{"info", "latest"}}) {
        const MeasuredRun small = runMeasured(args, dir / "small", dir.path());
        const MeasuredRun large = runMeasured(args, dir / "large", dir.path());
        ASSERT_EQ(small.status, 0) << args[0];
        ASSERT_EQ(large.status, 0) << args[0];
        // The same lines, but for the folder `info` names.
        std::string out = large.out;
        if (const auto at = out.find("/large/"); at != std::string::npos)
            out.replace(at, 7, "/small/");
        EXPECT_EQ(out, small.out) << args[0];
        EXPECT_LT(large.peakKiB, small.peakKiB + 16 * 1024)
            << args[0] << ": " << small.peakKiB << " KiB small, " << large.peakKiB << " KiB large";
    }
}

// The library window loads its cards with Project::all: measured in a child of this process.
long peakOfLibraryLoad(const fs::path& library) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(Project::all(library).size() == 1 ? 0 : 1);
    int wstatus = 0;
    rusage usage{};
    ::wait4(pid, &wstatus, 0, &usage);
    return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0 ? usage.ru_maxrss : -1;
}

TEST(ListMemory, TheLibraryWindowsLoadTakesTheMemoryOfASmallTake) {
    test::TempDir dir;
    writeTake(dir / "small" / "Take", 60, "{}", 10);
    writeTake(dir / "large" / "Take", 60, "{}", 50'000'000 / 3);
    const long small = peakOfLibraryLoad(dir / "small");
    const long large = peakOfLibraryLoad(dir / "large");
    ASSERT_GT(small, 0);
    ASSERT_GT(large, 0);
    EXPECT_LT(large, small + 16 * 1024) << small << " KiB small, " << large << " KiB large";
}

// Six hours at 60 pointer samples a second, clicks and activity: listed, with its length.
TEST(ListMemory, ASixHourTakeIsListed) {
    test::TempDir dir;
    const fs::path folder = dir / "library" / "Long take";
    writeTake(folder, 21600, R"({"t":1234.5678,"x":0.51234,"y":0.43217})", 6 * 3600 * 60);
    const MeasuredRun listed = runMeasured({"list"}, dir / "library", dir.path());
    ASSERT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find("360:00\t"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\tLong take\n"), std::string::npos) << listed.out;
}

} // namespace
} // namespace velmo
