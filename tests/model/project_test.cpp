/*
 * Checks Project handles against real folders: listing a library, making new folders, loading,
 * saving, duplicating and measuring takes, along with names, search text and edit observers. Most
 * tests build a temporary library, act through a handle and then read the files or load the take
 * again, so that they see the disk and not the handle's own memory. Two rules run through them: a
 * failed read or save leaves the existing document alone, and a handle whose take was saved by
 * another since it read it can't simply write over that version.
 */
#include "model/date_text.h"
#include "model/json.h"
#include "model/project.h"
#include "model/project_write.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sys/stat.h>
#include <thread>

namespace velmo {
namespace {

namespace fs = std::filesystem;

using test::writeText;

std::string readText(const fs::path& path) {
    return readFile(path);
}

std::vector<std::string> folderNames(const std::vector<Project::Ptr>& takes) {
    std::vector<std::string> out;
    for (const auto& t : takes)
        out.push_back(t->folder().filename().string());
    return out;
}

TEST(ProjectLibrary, MissingLibraryIsEmptyAndStaysMissing) {
    test::TempDir dir;
    EXPECT_TRUE(Project::all(dir / "Velmo").empty());
    // Asking for the list must not create the folder as a side effect.
    EXPECT_FALSE(fs::exists(dir / "Velmo"));
}

TEST(ProjectLibrary, ListsReadableTakesNewestFirstAndLeavesDamagedOnesAlone) {
    test::TempDir lib;
    test::makeTake(lib.path(), {.folder = "old"});
    // The pauses keep the creation times apart, so that newest first has one right answer. The
    // hidden take is made second because the expected order then differs from the alphabetical
    // one.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    test::makeTake(lib.path(), {.folder = ".hidden"});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    test::makeTake(lib.path(), {.folder = "new", .title = "Demo"});

    // Things that are not takes, and a document crafted to exhaust the parser.
    const std::string noRecording = R"({"edit":{}})";
    // 100000 lists inside one another: a parser that recurses without a limit on depth would run
    // out of stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    writeText(lib / "no-recording" / "project.json", noRecording);
    writeText(lib / "deep" / "project.json", deep);
    // A folder without a project.json, like the plain file below, is neither a take nor reported
    // as unreadable.
    writeText(lib / "empty" / "notes.txt", "x");
    writeText(lib / "plain-file", "x");
    fs::create_directories(lib / "pipe");
    // A pipe that nobody writes to: an ordinary blocking open for reading would wait here for
    // ever.
    ASSERT_EQ(::mkfifo((lib / "pipe" / "project.json").c_str(), 0600), 0);
    fs::create_directories(lib / "device");
    // Reading /dev/zero never reaches an end, so a reader that waits for one would not return.
    fs::create_symlink("/dev/zero", lib / "device" / "project.json");

    // Larger than the library reads (a sparse file: nothing is written).
    writeText(lib / "huge" / "project.json", "{");
    // One byte over the limit, the smallest size that has to be refused.
    fs::resize_file(lib / "huge" / "project.json", Project::maxDocumentBytes + 1);

    std::vector<Project::Unreadable> unreadable;
    auto takes = Project::all(lib.path(), &unreadable);
    EXPECT_EQ(folderNames(takes), (std::vector<std::string>{"new", ".hidden", "old"}));
    // Every folder with a project.json is a take or said to be unreadable, and why.
    std::map<std::string, std::string> reasons;
    for (const auto& take : unreadable)
        reasons[take.folder.filename().string()] = take.reason;
    // The five are "no-recording", "deep", "pipe", "device" and "huge"; "empty" and "plain-file"
    // must not be among them.
    EXPECT_EQ(reasons.size(), 5u);
    EXPECT_EQ(reasons["huge"],
              "its project.json is larger than the 1024 MB Brisora Recorder reads");
    // The comparison stops at the bracket, since the detail after it differs from case to case.
    for (const char* damaged : {"no-recording", "deep", "pipe", "device"})
        EXPECT_TRUE(reasons[damaged].starts_with("its project.json is damaged (")) << damaged;
    EXPECT_EQ(takes[0]->title, "Demo");
    EXPECT_EQ(takes[0]->recording.duration, 10);
    // Never rewritten or removed.
    EXPECT_EQ(readText(lib / "no-recording" / "project.json"), noRecording);
    EXPECT_EQ(readText(lib / "deep" / "project.json"), deep);
    // The newest readable take, without decoding the rest.
    EXPECT_EQ(Project::newest(lib.path())->folder(), lib / "new");
    // A missing library gives a null handle here, not an exception.
    EXPECT_EQ(Project::newest(lib / "missing"), nullptr);
    // Every call makes new handles.
    EXPECT_NE(Project::all(lib.path())[0].get(), takes[0].get());
}

// The recorder's pointer and activity tracks grow with the take: what a day of recording writes
// must still read. A minute of the densest tracks the recorder keeps (the pointer at 60 a second,
// activity at 10), at full precision, stands for the rest.
TEST(ProjectLibrary, TheDocumentOfADayOfRecordingIsWithinWhatIsRead) {
    // A fixed seed, so each run measures the same samples.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> any(0, 1);
    Recording recording;
    const double minute = 60;
    // 60 samples a second make 3600 for the minute. Times start at 86000, close to the 86400
    // seconds of a whole day, so they have as many digits as late samples do, and the random part
    // of up to a millisecond keeps them from being short round numbers.
    for (int i = 0; i < 60 * minute; ++i)
        recording.cursor.push_back(
            {86000 + i / 60.0 + any(random) * 1e-3, any(random), any(random), std::nullopt});
    for (int i = 0; i < 10 * minute; ++i)
        recording.activity.push_back({86000 + i / 10.0 + any(random) * 1e-3, any(random),
                                      any(random), any(random), any(random), any(random)});
    const std::size_t perMinute = json::encode(json::write(recording)).size();
    // Guards the estimate itself: if the samples came out thin or short, the bound below would
    // hold without proving much.
    EXPECT_GT(perMinute, 100'000u) << "a dense minute";
    // A day has 1440 minutes, so a limit of 1024 MB leaves about 0.7 MB for each.
    EXPECT_LT(perMinute * 60 * 24, Project::maxDocumentBytes);
}

TEST(ProjectLibrary, NewFolderNeverReusesAFolder) {
    test::TempDir dir;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The folder name holds the local time, so the zone is set to UTC above; in another zone the
    // expected 15.48.36 would be wrong.
    const Date when = std::chrono::sys_days{std::chrono::year{2026} / 12 / 13} +
                      std::chrono::hours(15) + std::chrono::minutes(48) + std::chrono::seconds(36);
    // Neither Videos nor Velmo exists yet, so the first call has to make the parents as well.
    const fs::path library = dir / "Videos" / "Velmo";
    // The folder is created before the call returns, which is what takes the name. The next call
    // for the same second therefore gets the suffix 2, and the one after it 3.
    auto first = Project::newFolder(library, when);
    auto second = Project::newFolder(library, when);
    auto third = Project::newFolder(library, when);
    EXPECT_EQ(first.filename(), "Velmo 2026-12-13 at 15.48.36");
    EXPECT_EQ(second.filename(), "Velmo 2026-12-13 at 15.48.36 2");
    EXPECT_EQ(third.filename(), "Velmo 2026-12-13 at 15.48.36 3");
    EXPECT_TRUE(fs::is_directory(second));
    EXPECT_TRUE(fs::is_empty(second));

    writeText(dir / "file", "x");
    // A file stands where a parent folder is needed, so no suffix could help and the call has to
    // throw.
    EXPECT_THROW(Project::newFolder(dir / "file" / "Velmo", when), VelmoError);
}

TEST(Project, DisplayNameAndSearchText) {
    test::TempDir lib;
    auto folder = test::makeTake(lib.path(), {.folder = "Velmo take", .title = "  Demo \n"});
    auto take = Project::load(folder);
    EXPECT_EQ(take->displayName(), "Demo");

    // A title of only spaces, or none, falls back to the folder's date, then its name.
    const std::string dated = dateTimeText(*creationDate(folder));
    // An empty date would turn the comparisons below into checks against an empty name.
    ASSERT_FALSE(dated.empty());
    for (std::optional<std::string> title :
         {std::optional<std::string>("   "), std::optional<std::string>()}) {
        take->title = title;
        EXPECT_EQ(take->displayName(), dated);
        // The search text joins the display name, folder name, summary and chapters with single
        // spaces. With no metadata the last two are empty but keep their separators, hence the two
        // spaces at the end.
        EXPECT_EQ(take->searchText(), dated + " Velmo take  ");
    }
    // No such folder means no creation date, so the last fallback, the folder's name, is used.
    Project gone(lib / "gone", Recording{}, Edit{});
    EXPECT_EQ(gone.displayName(), "gone");

    take->title = "Demo";
    take->metadata = RecordingMetadata{.summary = "About it", .chapters = "0:00 Start"};
    Edit edit = take->edit();
    edit.captions.push_back(Caption{.text = "Hello"});
    edit.captions.push_back(Caption{.text = "there"});
    take->setEdit(edit);
    EXPECT_EQ(take->searchText(), "Demo Velmo take About it 0:00 Start Hello there");
}

TEST(Project, EditObserversHearBeforeTheChange) {
    // The folder needn't exist, because setting and observing an edit happens in memory.
    Project take("/nowhere", Recording{}, Edit{});
    std::vector<std::size_t> seen;
    // The observer asks the take itself as well as its argument: take.edit() still has 0 zooms
    // while next has 2, which gives the 0, 2 expected below.
    int token = take.observeEdit([&](const Edit& next) {
        seen.push_back(take.edit().zooms.size());
        seen.push_back(next.zooms.size());
    });
    Edit edit;
    edit.zooms.resize(2);
    take.setEdit(edit);
    // The token ends the observation, so the second setEdit adds nothing to seen.
    take.stopObserving(token);
    take.setEdit(Edit{});
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 2}));
}

TEST(Project, SaveRoundTripsAndAFailedSaveKeepsTheOldDocument) {
    test::TempDir lib;
    auto folder = test::makeTake(lib.path(), {.folder = "A", .title = "Demo", .zooms = 1});
    auto take = Project::load(folder);
    take->playhead = 2.5;
    take->save();
    auto again = Project::load(folder);
    EXPECT_EQ(again->playhead, 2.5);
    EXPECT_EQ(again->file().edit, take->edit());

    const std::string before = readText(folder / "project.json");
    Edit edit = take->edit();
    // setEdit accepts NaN; the refusal comes at the save, before the file on disk is replaced.
    edit.zooms[0].scale = std::nan("");
    take->setEdit(edit);
    EXPECT_THROW(take->save(), EncodeError);
    EXPECT_EQ(readText(folder / "project.json"), before);
}

TEST(Project, DuplicateTakesTheFirstFreeCopyName) {
    test::TempDir lib;
    auto folder = test::makeTake(lib.path(), {.folder = "A", .title = "  Demo  "});
    writeText(folder / "screen.mov", "movie");
    // "A copy" is taken by a folder and "A copy 2" by a file, so the first free name is "A copy
    // 3".
    fs::create_directory(lib / "A copy");
    writeText(lib / "A copy 2", "a file also takes the name");

    auto source = Project::load(folder);
    auto copy = source->duplicate();
    EXPECT_EQ(copy->folder(), lib / "A copy 3");
    // The title is trimmed before the suffix is added: "  Demo  " becomes "Demo copy".
    EXPECT_EQ(copy->title, "Demo copy");
    EXPECT_EQ(readText(lib / "A copy 3" / "screen.mov"), "movie");
    EXPECT_EQ(Project::load(lib / "A copy 3")->title, "Demo copy");
    EXPECT_EQ(source->duplicate()->folder(), lib / "A copy 4");

    // A copy that can't be decoded is no take the user asked for: nothing of it is left.
    writeText(lib / "B" / "project.json", "{}");
    writeText(lib / "B" / "sub" / "clip.txt", "clip");
    // Built directly, because loading "{}" would already throw. The error has to come from the
    // copy that duplicate() makes.
    Project broken(lib / "B", Recording{}, Edit{});
    EXPECT_THROW(broken.duplicate(), DecodeError);
    EXPECT_FALSE(fs::exists(fs::symlink_status(lib / "B copy")));
}

TEST(Project, SizeCountsAllocatedBytesOfRegularFiles) {
    test::TempDir dir;
    EXPECT_EQ(Project::size(dir.path()), 0);
    EXPECT_EQ(Project::size(dir / "missing"), 0);
    writeText(dir / "a" / "b" / "data", std::string(5000, 'x'));
    writeText(dir / ".hidden", std::string(10, 'x'));
    // Must not be followed: the contents of /usr/bin would break the upper bound of 64 KiB checked
    // below.
    fs::create_symlink("/usr/bin", dir / "link");
    std::int64_t size = Project::size(dir.path());
    EXPECT_GE(size, 5000 + 10);
    // Allocated space is counted in units of 512 bytes; the files' plain lengths add up to 5010,
    // which is no multiple of that.
    EXPECT_EQ(size % 512, 0);
    EXPECT_LT(size, 64 * 1024);
}

TEST(Project, ThumbnailTime) {
    // The expected times follow one second or half the duration, whichever is less: 10 gives 1,
    // 1.5 gives 0.75 and 0 gives 0.
    for (auto [duration, t] : {std::pair{0.4, 0.2}, {10.0, 1.0}, {1.5, 0.75}, {0.0, 0.0}}) {
        Recording r;
        r.duration = duration;
        EXPECT_DOUBLE_EQ(Project("/x", r, Edit{}).thumbnailTime(), t);
    }
}

TEST(Project, AHandleThatReadTheTakeBeforeAnotherSaveNeverWritesOverIt) {
    test::TempDir lib;
    const fs::path folder = test::makeTake(lib.path(), {.folder = "take"});
    // Both handles read the same version. The first save makes the second handle's version out of
    // date, so its own save throws instead of wiping out the title "First".
    auto first = Project::load(folder);
    auto second = Project::load(folder);
    first->title = "First";
    first->save();
    second->title = "Second";
    EXPECT_THROW(second->save(), TakeChanged);
    EXPECT_EQ(Project::load(folder)->title, "First");
    first->title = "First again"; // its own save moved its version on
    EXPECT_NO_THROW(first->save());
    EXPECT_EQ(Project::load(folder)->title, "First again");

    // A change saved through saveChange is made again on the newer version: both stay.
    second->saveChange([](Edit& e) { e.voice.on = true; });
    auto both = Project::load(folder);
    EXPECT_EQ(both->title, "First again");
    EXPECT_TRUE(both->edit().voice.on);
    // The handle has taken over the newer version, so its own title "Second", which was never
    // saved, is gone.
    EXPECT_EQ(second->title, "First again");
}

} // namespace
} // namespace velmo
