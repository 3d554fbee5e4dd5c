// Listing reads only a take's summary, every list of its document entry by entry: the real
// `velmo --cli list` and `info`, and the library window's load, take no more memory on takes
// whose lists hold 16 MiB of empty entries than on a small take; a six-hour take is listed like
// any other, and renamed and read whole in memory bounded by what it keeps.

#include "app/cli_run.h"
#include "model/project.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// AddressSanitizer keeps freed memory in quarantine and maps shadow memory, so a peak says
// nothing about what the reader keeps there: the outcomes are still checked, the peaks not.
#ifdef __SANITIZE_ADDRESS__
constexpr bool kPeaksCount = false;
#else
constexpr bool kPeaksCount = true;
#endif

// `large` peaked at most `boundMiB` over `small` (both in KiB).
void expectPeakUnder(long large, long small, long boundMiB, const std::string& what = {}) {
    if (!kPeaksCount) return;
    EXPECT_LT(large, small + boundMiB * 1024)
        << what << ": " << small << " KiB small, " << large << " KiB large";
}

// Peak resident memory of the real executable run with `args`, in KiB; its standard output.
struct MeasuredRun {
    int status = -1;
    long peakKiB = 0;
    std::string out;
    std::string err;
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
    run.err = test::readText(scratch / "err.txt");
    return run;
}

// A take whose list `key` of the recording or the edit (`section`, or "" for a list of the
// document's own) is `entries` copies of `entry`, written in pieces.
void writeTake(const fs::path& folder, double duration, const std::string& section,
               const std::string& key, const std::string& entry, std::size_t entries) {
    fs::create_directories(folder);
    Recording recording;
    recording.duration = duration;
    recording.pixelSize = {1920, 1080};
    recording.cursorShapes.emplace();
    recording.keystrokes.emplace();
    recording.audioTracks.emplace();
    Project(folder, recording, Edit{}).save();
    const std::string text = test::readText(folder / "project.json");
    const std::string list = "\"" + key + "\":[";
    std::size_t at = section.empty() ? 1 : text.find(list, text.find("\"" + section + "\":"));
    ASSERT_NE(at, std::string::npos) << section << "." << key;
    std::ofstream out(folder / "project.json", std::ios::binary | std::ios::trunc);
    out << text.substr(0, at) << list;
    std::string block;
    for (int i = 0; i < 4096; ++i)
        block += entry + ",";
    std::size_t left = entries - 1;
    for (; left >= 4096; left -= 4096)
        out << block;
    for (; left > 0; --left)
        out << entry << ",";
    out << entry << "]" << (section.empty() ? "," : "")
        << text.substr(at + (section.empty() ? 0 : list.size() + 1));
}

// The library window loads its cards with Project::all: measured in a child of this process.
long peakOf(const std::function<bool()>& work) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(work() ? 0 : 1);
    int wstatus = 0;
    rusage usage{};
    ::wait4(pid, &wstatus, 0, &usage);
    return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0 ? usage.ru_maxrss : -1;
}

// `work`'s peak on the large take or library takes at most `boundMiB` more than on the small one.
void expectPeakWithin(const std::function<bool(const fs::path&)>& work, const fs::path& small,
                      const fs::path& large, long boundMiB) {
    const long smallPeak = peakOf([&] { return work(small); });
    const long largePeak = peakOf([&] { return work(large); });
    ASSERT_GT(smallPeak, 0);
    ASSERT_GT(largePeak, 0);
    expectPeakUnder(largePeak, smallPeak, boundMiB);
}

struct ListOf {
    const char* section;
    const char* key;
    bool listed; // a strict list's empty entry can't be read: the take isn't listed
};

// Every list of the document, each filled with 16 MiB of empty entries in a take of its own.
// The bound: 8 MiB over the small take's peak, half of one such list (reading them whole took
// some 40 times the file).
TEST(ListMemory, EveryListOfSixteenMebibytesListsInTheMemoryOfASmallTake) {
    const ListOf lists[] = {
        {"recording", "cursor", false},
        {"recording", "clicks", false},
        {"recording", "activity", false},
        {"recording", "cursorShapes", false},
        {"recording", "keystrokes", false},
        {"recording", "audioTracks", false},
        {"edit", "zooms", true},
        {"edit", "cuts", true},
        {"edit", "masks", true},
        {"edit", "captions", true},
        {"edit", "annotations", true},
        {"edit", "speeds", true},
        {"edit", "freezes", true},
        {"edit", "scenes", true},
        {"edit", "sounds", true},
        {"edit", "screens", true},
        {"edit", "sections", true},
        {"", "junk", true},
    };
    constexpr std::size_t kEntries = (16u << 20) / 3; // "{}," each
    test::TempDir dir;
    writeTake(dir / "small" / "Take", 60, "edit", "zooms", "{}", 10);
    for (const ListOf& list : lists)
        writeTake(dir / "large" / (std::string(list.section) + "." + list.key), 60, list.section,
                  list.key, "{}", kEntries);

    const MeasuredRun small = runMeasured({"list"}, dir / "small", dir.path());
    const MeasuredRun large = runMeasured({"list"}, dir / "large", dir.path());
    ASSERT_EQ(small.status, 0) << small.err;
    ASSERT_EQ(large.status, 0) << large.err;
    expectPeakUnder(large.peakKiB, small.peakKiB, 8);
    // A take is listed exactly when `info` reads it, and one that isn't is named with its file.
    for (const ListOf& list : lists) {
        const std::string name = std::string(list.section) + "." + list.key;
        EXPECT_EQ(large.out.find("\t" + name + "\n") != std::string::npos ||
                      large.out.ends_with("\t" + name),
                  list.listed)
            << name << "\n"
            << large.out;
        EXPECT_EQ(large.err.find("The take “" + name +
                                 "” can't be read: its project.json is "
                                 "damaged (") != std::string::npos,
                  !list.listed)
            << name << "\n"
            << large.err;
        // Named by its path, in a library of its own: `info` reads the library too.
        if (list.listed && name != "edit.zooms") continue;
        const MeasuredRun info =
            runMeasured({"info", (dir / "large" / name).string()}, dir / "none", dir.path());
        EXPECT_EQ(info.status, list.listed ? 0 : 1) << name << ": " << info.err;
        expectPeakUnder(info.peakKiB, small.peakKiB, 8, name);
    }

    expectPeakWithin([](const fs::path& library) { return !Project::all(library).empty(); },
                     dir / "small", dir / "large", 8);
}

// Six hours at 60 pointer samples a second: listed with its length; renamed from its summary
// (the tracks copied through as text) and read whole (its records built as they are read), each
// within 128 MiB of the same on a small take, two and a half times its document of 52 MB (the
// rename measured some 100 MiB: the tracks' text and the new document; the read 64 MiB).
TEST(ListMemory, ASixHourTakeIsListedRenamedAndReadInBoundedMemory) {
    test::TempDir dir;
    const fs::path folder = dir / "library" / "Long take";
    writeTake(folder, 21600, "recording", "cursor", R"({"t":1234.5678,"x":0.51234,"y":0.43217})",
              6 * 3600 * 60);
    writeTake(dir / "small" / "Take", 60, "recording", "cursor",
              R"({"t":1234.5678,"x":0.51234,"y":0.43217})", 10);
    const MeasuredRun listed = runMeasured({"list"}, dir / "library", dir.path());
    ASSERT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find("360:00\t"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\tLong take\n"), std::string::npos) << listed.out;

    expectPeakWithin(
        [](const fs::path& take) {
            auto summary = Project::loadSummary(take);
            auto renamed = std::make_shared<Project>(take, summary->file());
            renamed->diskStamp = summary->diskStamp;
            renamed->title = "Renamed";
            renamed->save();
            return true;
        },
        dir / "small" / "Take", folder, 128);
    expectPeakWithin(
        [](const fs::path& take) {
            const auto whole = Project::load(take);
            return whole->title == "Renamed" && !whole->recording.cursor.empty();
        },
        dir / "small" / "Take", folder, 128);
}

// The whole read of a take of 50 MB of empty pointer entries (`subtitles` reads the whole take)
// stops at the first: refused, naming the take and its file, in the memory of a small take.
TEST(ListMemory, AWholeReadOfFiftyMegabytesOfEmptyEntriesStopsAtTheFirst) {
    test::TempDir dir;
    writeTake(dir / "small" / "Take", 60, "recording", "cursor", "{}", 10);
    writeTake(dir / "large" / "Take", 60, "recording", "cursor", "{}", 50'000'000 / 3);
    ASSERT_GT(fs::file_size(dir / "large" / "Take" / "project.json"), 50'000'000u);
    const MeasuredRun small =
        runMeasured({"subtitles", (dir / "small" / "Take").string()}, dir / "small", dir.path());
    const MeasuredRun large =
        runMeasured({"subtitles", (dir / "large" / "Take").string()}, dir / "large", dir.path());
    EXPECT_EQ(large.status, 1);
    EXPECT_NE(large.err.find("The take “Take” in “" + (dir / "large").string() +
                             "” can't be read: its project.json is damaged (\"recording\": "
                             "\"cursor\": [0]: missing \"t\")."),
              std::string::npos)
        << large.err;
    expectPeakUnder(large.peakKiB, small.peakKiB, 8);
}

} // namespace
} // namespace velmo
