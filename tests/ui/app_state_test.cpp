#include "model/json.h"
#include "model/uuid.h"
#include "platform/files/settings.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"
#include "ui/shell/app_state.h"
#include "ui/shell/qt_main_loop.h"
#include "ui/shell/recovery_notice.h"
#include "ui_test_support.h"

#include <atomic>
#include <gtest/gtest.h>
#include <map>

namespace velmo::test {
namespace {

using ui::AppState;

class AppStateTest : public ::testing::Test {
protected:
    void SetUp() override { uiApp(); }

    // The values are given by position, so their order has to match the members of Services. Tests
    // that replace probe or folderSize do so before calling this.
    AppState::Services services() {
        return {loop, settings, dir / "library", nullptr, probe, firstEdit, folderSize};
    }

    // Members are built in this order and settings takes its path from dir, so dir has to come
    // first. An AppState local to a test is destroyed before any of them.
    TempDir dir;
    ui::QtMainLoop loop;
    Settings settings{dir / "settings.json"};
    Project::MovieProbe probe; // no recovery unless a test sets one
    // Ignores both the recording and the style, so the edits it makes are plain defaults.
    Project::InitialEdit firstEdit = [](const Recording&, const Style&) { return Edit{}; };
    std::function<std::int64_t(const std::filesystem::path&)> folderSize;
};

TEST_F(AppStateTest, StartsWithTheLibraryAndItsSize) {
    {
        AppState empty(services());
        EXPECT_TRUE(empty.projects().empty());
        EXPECT_TRUE(empty.screen().isHome());
        EXPECT_EQ(AppState::current(), &empty);
        QCoreApplication::processEvents();
        EXPECT_EQ(empty.librarySize(), 0);
    }
    // The inner scope has destroyed the first state, which must also clear the current() pointer
    // before the second one is built.
    EXPECT_EQ(AppState::current(), nullptr);

    makeTake(dir / "library", {"A"});
    makeTake(dir / "library", {"B"});
    folderSize = [](const std::filesystem::path&) { return std::int64_t{1000}; };
    AppState state(services());
    EXPECT_EQ(state.projects().size(), 2u);
    // folderSize answers 1000 for each take folder, so the two takes add up to 2000.
    ASSERT_TRUE(pumpUntil([&] { return state.librarySize() == 2000; }));
}

TEST_F(AppStateTest, OnlyTheNewestReloadSetsTheSize) {
    makeTake(dir / "library", {"A"});
    // Atomic because the walk runs on a pool thread while the test reads and sets these from its
    // own.
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    // The first reload's walk is slow; the second finishes first with another answer.
    folderSize = [&](const std::filesystem::path&) -> std::int64_t {
        // The increment yields the old count, so exactly one call sees 0 and is held until release
        // is set; later calls answer 222 at once.
        if (calls++ == 0) {
            while (!release)
                std::this_thread::yield();
            return 111;
        }
        return 222;
    };
    AppState state(services());
    // The second reload must not begin before the first walk has taken call 0, or the newer walk
    // could be the one held back.
    ASSERT_TRUE(pumpUntil([&] { return calls == 1; })) << "the first walk is under way";
    state.reloadProjects();
    ASSERT_TRUE(pumpUntil([&] { return state.librarySize() == 222; }));
    // Only after 222 has landed may the held walk end. It has to be released before waitForDone,
    // which would otherwise wait for it for ever.
    release = true;
    QThreadPool::globalInstance()->waitForDone();
    // Events are processed after the pool is idle, so that a late 111 would have had its chance to
    // replace 222 before the check.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(state.librarySize(), 222) << "a stale walk must not land";
}

TEST_F(AppStateTest, LaunchRecoveryNotices) {
    // Folders and what the probe finds in their screen.mov (none: unreadable).
    using Folders = std::vector<std::pair<std::string, std::optional<Project::MovieFacts>>>;
    const Project::MovieFacts movie{Size{640, 360}, 5};
    struct Case {
        const char* name;
        Folders folders;
        std::string notice;
        std::string title;
    };
    const Case cases[] = {
        {"recovered",
         {{"A", movie}},
         "Brisora Recorder recovered 1 interrupted recording. The last few seconds before the "
         "interruption may be missing.",
         "Recording recovered"},
        {"two recovered",
         {{"A", movie}, {"B", movie}},
         "Brisora Recorder recovered 2 interrupted recordings. The last few seconds before each "
         "interruption may be missing.",
         "Recordings recovered"},
        {"no video",
         {{"Interrupted", std::nullopt}},
         "The recording “Interrupted” was interrupted before any video was saved, so it couldn't "
         "be recovered. Its folder was left in place.",
         "Recording not recovered"},
        // A failure is told even when others were restored.
        {"both",
         {{"A", movie}, {"B", movie}, {"Empty", std::nullopt}},
         "Brisora Recorder recovered 2 interrupted recordings. The last few seconds before each "
         "interruption may be missing.\nThe recording “Empty” was interrupted before any video "
         "was saved, so it couldn't be recovered. Its folder was left in place.",
         "Some recordings not recovered"},
    };
    // Each case gets its own library, so the takes of one case can't add to the counts in the next
    // notice.
    for (const auto& c : cases) {
        TempDir library;
        std::map<std::string, std::optional<Project::MovieFacts>> facts;
        for (const auto& [name, found] : c.folders) {
            // The folder holds a movie but no project.json, which makes it an interrupted
            // recording. The content is plain text, since the probe below answers in place of
            // reading it.
            writeText(library / name / "screen.mov", "movie");
            facts[name] = found;
        }
        // The map is captured by value because probe is a fixture member and outlives this pass of
        // the loop. A folder the case didn't list would make at() throw.
        probe = [facts](const FolderHandle& folder, const std::string&) {
            return facts.at(folder.path().filename().string());
        };
        AppState::Services s = services();
        s.library = library.path();
        AppState state(s);
        int reloads = 0;
        // Connected after construction, so this counts only the reload that follows recovery: one
        // for the whole batch, and one even when nothing could be recovered.
        QObject::connect(&state, &AppState::projectsChanged, [&] { ++reloads; });
        EXPECT_TRUE(pumpUntil([&] { return state.notice().has_value(); })) << c.name;
        EXPECT_EQ(state.notice(), c.notice) << c.name;
        EXPECT_EQ(state.noticeTitle(), c.title) << c.name;
        EXPECT_EQ(reloads, 1) << c.name;
    }
}

TEST(RecoveryNotice, NamesEveryTakeItCouldNotRecoverAndWhy) {
    using Reason = Project::RecoveryFailure::Reason;
    Project::RecoveryResult result;
    // No recoveries and no failures give an empty text.
    EXPECT_EQ(ui::recoveryNotice(result), "");
    // Both reasons keep the files but differ in wording. Failures are listed in order, one per
    // line, and two of them make the title plural.
    result.failures = {{"Take 1", Reason::noRoom}, {"Take 2", Reason::notSaved}};
    EXPECT_EQ(ui::recoveryNoticeTitle(result), "Recordings not recovered");
    EXPECT_EQ(ui::recoveryNotice(result),
              "The recording “Take 1” couldn't be recovered yet because the disk is full. Its "
              "files were kept: free some space, and it will be recovered the next time Brisora "
              "Recorder starts.\nThe recording “Take 2” couldn't be recovered yet because its "
              "take file couldn't be saved. Its files were kept, and recovering it will be tried "
              "again the next time Brisora Recorder starts.");
    // What stood in the way, when known, is named.
    result.failures = {{"Take 3", Reason::notSaved,
                        "Couldn't save “Take 3”: its “.project.lock” isn't a file of yours."}};
    // The known detail follows a colon and takes the place of the general "because its take file
    // couldn't be saved".
    EXPECT_EQ(ui::recoveryNotice(result),
              "The recording “Take 3” couldn't be recovered yet: Couldn't save “Take 3”: its "
              "“.project.lock” isn't a file of yours. Its files were kept, and recovering it will "
              "be tried again the next time Brisora Recorder starts.");
}

// A take that already has its document is not interrupted, so the movie probe must not be asked
// about it, and there is neither a notice nor another reload.
TEST_F(AppStateTest, NothingToRecoverChangesNothing) {
    makeTake(dir / "library", {"A"});
    int probes = 0;
    probe = [&](const FolderHandle&, const std::string&) {
        ++probes;
        return std::optional<Project::MovieFacts>();
    };
    AppState state(services());
    int reloads = 0;
    QObject::connect(&state, &AppState::projectsChanged, [&] { ++reloads; });
    // Something that must not happen can't be waited for, so the pool is drained and its events
    // processed before the counters are checked.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(probes, 0);
    EXPECT_FALSE(state.notice());
    EXPECT_EQ(reloads, 0);
}

TEST_F(AppStateTest, StartRemovesWhatKilledExportsLeftInTheLibrary) {
    const auto take = makeTake(dir / "library", {"A"});
    // The hidden name, with its prefix, a UUID and the movie extension, is what marks the file as
    // an export's leftover. The take's own project.json beside it must survive.
    const auto left = take / (".velmo-export-" + Uuid::random().string() + ".mp4");
    writeText(left, "half a movie");
    AppState state(services());
    EXPECT_TRUE(pumpUntil([&] { return !std::filesystem::exists(left); }));
    EXPECT_TRUE(std::filesystem::exists(take / "project.json"));
}

TEST_F(AppStateTest, LastStyleFallsBackAndDropsWhatCantBeStored) {
    AppState state(services());
    // This text is not an encoded style, so reading it back gives the default style instead of
    // failing.
    settings.set("velmo.style", "not a look");
    EXPECT_EQ(state.lastStyle().toJson(), Style{}.toJson());

    Style style;
    style.cam.size = 0.3;
    state.setLastStyle(style);
    EXPECT_EQ(state.lastStyle().cam.size, 0.3);

    // JSON has no way to write NaN, so this style can't be encoded. The key is removed, so the 0.3
    // stored before doesn't remain as the last style.
    style.cam.size = std::nan("");
    state.setLastStyle(style);
    EXPECT_FALSE(settings.get("velmo.style")) << "a look that can't be encoded removes the key";
}

TEST_F(AppStateTest, ForwardsOnlyTheOpenEditorsChanges) {
    AppState state(services());
    auto first = std::make_shared<FakeEditor>();
    auto second = std::make_shared<FakeEditor>();
    int changes = 0;
    QObject::connect(&state, &AppState::changed, [&] { ++changes; });

    state.setScreen({first});
    // Setting the screen may itself signal a change, so the count restarts here and covers only
    // what the editor reports.
    changes = 0;
    first->change();
    EXPECT_EQ(changes, 1);

    state.setScreen({second});
    changes = 0;
    first->change();
    EXPECT_EQ(changes, 0) << "the replaced editor is no longer heard";
    second->change();
    EXPECT_EQ(changes, 1);

    state.setScreen({});
    // Leaving for the home screen must also detach the observer, since the test's shared pointer
    // keeps the editor alive beyond its time on screen.
    EXPECT_FALSE(second->observer);
    EXPECT_TRUE(state.screen().isHome());
}

} // namespace
} // namespace velmo::test
