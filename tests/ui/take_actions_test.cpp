/*
 * Drives the library's take actions, and the helpers behind its list, against take folders in
 * temporary directories. An action test builds an AppState over such a folder, calls a TakeActions
 * method and pumps the event loop until the app's projects, error or importing state shows the
 * outcome. Checks made straight after a call, before pumping, catch slow work done on the main
 * thread. The editor builder and the file chooser are passed in as callbacks, so a test can delay,
 * fail or fake them. The search and text tests need no app and compare return values directly.
 */
#include "model/project_write.h"
#include "model/velmo_error.h"
#include "platform/files/settings.h"
#include "support/bind_mount.h"
#include "support/held_lock.h"
#include "support/media_fixture.h"
#include "support/scoped_env.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"
#include "ui/library/take_actions.h"
#include "ui/library/take_search.h"
#include "ui/library/take_texts.h"
#include "ui/shell/qt_main_loop.h"
#include "ui_test_support.h"

#include <cmath>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <unistd.h>

namespace velmo::test {
namespace {

using ui::AppState;
using ui::TakeActions;

class TakeActionsTest : public ::testing::Test {
protected:
    // The import and chooser tests start without a take, so the library folder has to be created
    // here.
    void SetUp() override {
        uiApp();
        std::filesystem::create_directories(library());
    }
    std::filesystem::path library() const { return dir / "library"; }

    // The list is filled by the time this returns: tests read projects() right away, without
    // pumping. Takes a test wants listed must therefore be on disk before the call.
    std::unique_ptr<AppState> makeApp() {
        return std::make_unique<AppState>(
            AppState::Services{loop, settings, library(), nullptr, {}, {}, nullptr});
    }

    // A wrong count is recorded without ending the test. The empty check keeps front() off an
    // empty list, which would be undefined behaviour.
    Project::Ptr only(AppState& app) {
        EXPECT_EQ(app.projects().size(), 1u);
        return app.projects().empty() ? nullptr : app.projects().front();
    }

    // Must stay above `settings`, whose initialiser uses it. Members are built in this order and
    // destroyed in reverse, so the folder also outlives the settings.
    TempDir dir;
    ui::QtMainLoop loop;
    Settings settings{dir / "settings.json"};
};

// The cases run in order on one take, each renaming what the one before left. The third gives a
// blank name to a take whose title is already blank, and that must still cause a reload.
TEST_F(TakeActionsTest, RenameTrimsAndABlankNameFallsBackToTheDate) {
    makeTake(library(), {"Velmo 2026-03-01 at 09.00.00", std::string("Old")});
    auto app = makeApp();
    TakeActions actions(*app, {});
    struct Case {
        std::string typed, stored;
    } cases[] = {{"  Demo take\t\n", "Demo take"}, {"   ", ""}, {"", ""}, {"a  b", "a  b"}};
    int reloads = 0;
    QObject::connect(app.get(), &AppState::projectsChanged, [&] { ++reloads; });
    for (const auto& c : cases) {
        // Read before the rename, so a reload counts whether the signal comes during the call or
        // later from the loop.
        const int before = reloads;
        actions.rename(only(*app), c.typed);
        ASSERT_TRUE(pumpUntil([&] { return reloads > before; })) << c.typed;
        auto take = only(*app);
        // A blank name is stored as a title that is present but empty, not as a missing one; the
        // dereference below relies on that.
        ASSERT_TRUE(take->title) << c.typed;
        EXPECT_EQ(*take->title, c.stored) << c.typed;
        if (c.stored.empty()) {
            // The reloaded take shows its date, not an empty name.
            EXPECT_FALSE(take->displayName().empty());
            EXPECT_NE(take->displayName(), "Old");
        }
    }
    EXPECT_FALSE(app->error());
}

TEST_F(TakeActionsTest, DuplicateAndTrashChangeTheLibrary) {
    TempDir data;
    // Points the Trash at a temporary folder, so the test neither fills nor depends on the user's
    // own. It has to be in place before remove() runs.
    ScopedEnv env({"XDG_DATA_HOME=" + data.path().string()});
    makeTake(library(), {"Velmo 2026-03-01 at 09.00.00", std::string("Demo")});
    auto app = makeApp();
    TakeActions actions(*app, {});
    actions.duplicate(only(*app));
    // The loop hasn't run since duplicate(), so the copy can't be listed yet unless the call did
    // the work itself.
    EXPECT_EQ(app->projects().size(), 1u) << "copied on the main thread";
    ASSERT_TRUE(pumpUntil([&] { return app->projects().size() == 2u; }));

    // Either the original or its copy may come first. The checks below take the name from the
    // folder itself, so the order doesn't matter.
    auto gone = app->projects().front();
    const auto name = gone->folder().filename().string();
    actions.remove(gone);
    ASSERT_TRUE(pumpUntil([&] { return app->projects().size() == 1u; }));
    EXPECT_FALSE(std::filesystem::exists(gone->folder()));
    // The freedesktop.org Trash keeps the folder under files and its record under info, with the
    // same name plus .trashinfo.
    EXPECT_TRUE(std::filesystem::exists(data.path() / "Trash" / "files" / name / "project.json"));
    EXPECT_TRUE(std::filesystem::exists(data.path() / "Trash" / "info" / (name + ".trashinfo")));

    // A folder that is already gone: no message, and the reload drops it.
    auto last = only(*app);
    // Deleted behind the app's back: its list still holds the take, so remove() gets a folder that
    // no longer exists.
    std::filesystem::remove_all(last->folder());
    actions.remove(last);
    EXPECT_TRUE(pumpUntil([&] { return app->projects().empty(); }));
    EXPECT_FALSE(app->error());
}

// A Trash that can't take the folder: the take stays, and the user reads why.
TEST_F(TakeActionsTest, ATrashThatCantTakeItKeepsTheTakeAndSaysWhy) {
    TempDir data;
    ScopedEnv env({"XDG_DATA_HOME=" + data.path().string()});
    const auto info = data.path() / "Trash" / "info";
    std::filesystem::create_directories(info);
    // With info read-only, the Trash can't write its .trashinfo record, which is what makes the
    // move fail.
    ReadOnlyFolder readOnly(info);
    if (!readOnly.holds()) GTEST_SKIP() << "can't make a folder read-only: " << readOnly.why();
    makeTake(library(), {"Velmo 2026-03-01 at 09.00.00", std::string("Demo")});
    auto app = makeApp();
    TakeActions actions(*app, {});
    const auto take = only(*app);
    actions.remove(take);
    ASSERT_TRUE(pumpUntil([&] { return app->error().has_value(); }));
    const std::string said = *app->error();
    // rfind from position 0 can match only at the very start, so this tests the prefix. The middle
    // of the message, which gives the cause, is checked only for the folder's path.
    EXPECT_EQ(said.rfind("Couldn't move “Demo” to the Trash. ", 0), 0u) << said;
    EXPECT_NE(said.find("“" + info.string() + "”"), std::string::npos) << said;
    EXPECT_TRUE(said.ends_with(" The take is still in your library.")) << said;
    EXPECT_TRUE(std::filesystem::exists(take->folder() / "project.json"));
    EXPECT_EQ(app->projects().size(), 1u);
}

// Another program of the user's keeps the take busy: the rename waits on a worker, and then
// says why it didn't happen.
TEST_F(TakeActionsTest, ARenameOfABusyTakeWaitsBesideTheWindowAndSaysWhy) {
    makeTake(library(), {"Velmo 2026-03-01 at 09.00.00", std::string("Demo")});
    auto app = makeApp();
    TakeActions actions(*app, {});
    const auto folder = only(*app)->folder();
    ::close(::open((folder / kProjectLockFile).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    HeldLock busy(folder / kProjectLockFile);
    // Without the lock the rename would go through, and the wait for an error below would run out
    // for the wrong reason.
    ASSERT_TRUE(busy.held());
    actions.rename(only(*app), "New");
    EXPECT_FALSE(app->error()) << "waited on the main thread";
    ASSERT_TRUE(pumpUntil([&] { return app->error().has_value(); }));
    // The inner sentence names the take by its folder, not by its title “Demo”.
    EXPECT_EQ(*app->error(), "Couldn't rename: Couldn't save “Velmo 2026-03-01 at 09.00.00”: "
                             "another program is saving it. Try again in a moment.");
    EXPECT_EQ(only(*app)->title, "Demo");
}

TEST_F(TakeActionsTest, TheLastOpenAskedForWinsAndAFailedSaveStopsAnOpen) {
    makeTake(library(), {"Velmo 2026-03-01 at 09.00.00", std::string("One")});
    makeTake(library(), {"Velmo 2026-03-01 at 09.00.01", std::string("Two")});
    auto app = makeApp();
    // The builder only stores each request with its callback, so the test decides when a build
    // ends and whether it succeeds.
    std::vector<std::pair<Project::Ptr, TakeActions::Opened>> builds;
    TakeActions actions(*app, {[&](Project::Ptr p, TakeActions::Opened done) {
                                   builds.emplace_back(std::move(p), std::move(done));
                               },
                               {},
                               {},
                               {}});
    actions.open(app->projects()[0]);
    // Asked for before the loop runs, while the first request is still unfinished.
    actions.open(app->projects()[1]);
    // The library holds summaries, read whole off the main thread: the earlier request is
    // dropped before anything is built for it.
    ASSERT_TRUE(pumpUntil([&] { return !builds.empty(); }));
    ASSERT_EQ(builds.size(), 1u);
    EXPECT_EQ(builds[0].first->folder(), app->projects()[1]->folder());
    auto second = std::make_shared<FakeEditor>();
    // An editor with a null exception means success; a null editor with an exception, as further
    // down, means failure.
    builds[0].second(second, nullptr);
    EXPECT_EQ(app->screen().editor, second);

    // The editor on screen can't save: it stays, and nothing is built.
    second->saves = false;
    actions.open(app->projects()[0]);
    EXPECT_EQ(builds.size(), 1u);
    EXPECT_EQ(app->screen().editor, second);

    // A build that fails reports the reason and keeps the screen.
    second->saves = true;
    // The same request that was refused above. It now reaches the builder because the editor on
    // screen can save again.
    actions.open(app->projects()[0]);
    ASSERT_TRUE(pumpUntil([&] { return builds.size() == 2u; }));
    builds[1].second(nullptr, std::make_exception_ptr(VelmoError("The movie is damaged.")));
    EXPECT_EQ(app->error().value_or(""), "Couldn't open this take: The movie is damaged.");
    EXPECT_EQ(app->screen().editor, second);
}

// A take damaged after it was listed: opening it says which take and which file, in a sentence.
TEST_F(TakeActionsTest, ATakeThatCantBeReadWholeIsNamedWithItsFile) {
    const auto folder = makeTake(library(), {"Velmo 2026-03-01 at 09.00.00", std::string("One")});
    auto app = makeApp();
    bool built = false;
    TakeActions actions(*app,
                        {[&](Project::Ptr, TakeActions::Opened) { built = true; }, {}, {}, {}});
    const std::string clicks = R"("clicks":[])";
    std::string text = readText(folder / "project.json");
    // Guards the replace below: if the text weren't found, find would return npos and replace
    // would throw std::out_of_range.
    ASSERT_NE(text.find(clicks), std::string::npos);
    // The JSON stays well formed, but the click has a time and no x. The message can then give the
    // exact path: recording, clicks, entry 0.
    text.replace(text.find(clicks), clicks.size(), R"("clicks":[{"t":1}])");
    writeText(folder / "project.json", text);
    actions.open(only(*app));
    ASSERT_TRUE(pumpUntil([&] { return app->error().has_value(); }));
    EXPECT_EQ(*app->error(), "Couldn't open the take “One”: its project.json is damaged "
                             "(\"recording\": \"clicks\": [0]: missing \"x\").");
    EXPECT_FALSE(built);
}

TEST_F(TakeActionsTest, ImportAddsATakeAndOpensItOrReportsTheFailure) {
    auto app = makeApp();
    std::vector<Project::Ptr> opened;
    // Finishes each build at once with a fake editor, so a successful import goes all the way to
    // the editor screen.
    TakeActions actions(*app, {[&](Project::Ptr p, TakeActions::Opened done) {
                                   opened.push_back(p);
                                   done(std::make_shared<FakeEditor>(), nullptr);
                               },
                               {},
                               {},
                               {}});
    auto junk = dir / "notes.mov";
    writeText(junk, "not a movie");
    actions.importVideo(junk);
    // The flag is set before importVideo returns; otherwise the wait for it to clear could end
    // before the import began.
    EXPECT_TRUE(app->importing());
    ASSERT_TRUE(pumpUntil([&] { return !app->importing(); }, 60));
    EXPECT_TRUE(app->error());
    EXPECT_TRUE(app->projects().empty());
    EXPECT_TRUE(opened.empty());

    // A movie cut off halfway is said to be damaged, not imported as its first half.
    app->setError(std::nullopt);
    auto cut = dir / "cut.mov";
    MovieSpec spec;
    spec.frames = 120;
    // A fragmented movie carries its index in pieces along the file, so the part before the cut
    // can still be read. That is the case where a half import could pass for a whole one.
    spec.fragmented = true;
    writePatternMovie(cut, spec);
    cutOff(cut, 0.5);
    actions.importVideo(cut);
    ASSERT_TRUE(pumpUntil([&] { return !app->importing(); }, 60));
    ASSERT_TRUE(app->error());
    // Only the start of the time is matched, so any damage point below 0:10 passes.
    EXPECT_NE(app->error()->find("\u201ccut.mov\u201d is damaged from 0:0"), std::string::npos)
        << *app->error();
    EXPECT_TRUE(app->projects().empty());
    EXPECT_TRUE(opened.empty());

    // Clears the previous failure, so the check below sees only what this import reports.
    app->setError(std::nullopt);
    auto movie = dir / "clip.mov";
    writePatternMovie(movie);
    actions.importVideo(movie);
    ASSERT_TRUE(pumpUntil([&] { return !app->importing(); }, 120));
    EXPECT_FALSE(app->error()) << app->error().value_or("");
    ASSERT_EQ(app->projects().size(), 1u);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0]->folder(), app->projects()[0]->folder());
    EXPECT_FALSE(app->screen().isHome());
}

TEST_F(TakeActionsTest, ACancelledChooserImportsNothing) {
    auto app = makeApp();
    bool asked = false;
    // The second callback is the chooser, used when importVideo gets no path. It answers nullopt
    // at once, as a cancelled dialog does, so nothing needs pumping. `asked` proves that the
    // chooser ran.
    TakeActions actions(*app, {{},
                               [&](auto chosen) {
                                   asked = true;
                                   chosen(std::nullopt);
                               },
                               {},
                               {}});
    actions.importVideo();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(app->importing());
}

// Newlines and the no-break space stay, so QString::trimmed() can't stand in here: it strips both.
TEST(TakeSearchTest, TrimsSpacesAndTabsOnly) {
    struct Case {
        QString typed, trimmed;
    } cases[] = {{" \tdemo\t ", "demo"},
                 {"   ", ""},
                 {"\ndemo\n", "\ndemo\n"},
                 {"a b", "a b"},
                 {QString::fromUtf8("\u00a0x"), QString::fromUtf8("\u00a0x")}};
    for (const auto& c : cases)
        EXPECT_EQ(ui::TakeSearch::trimmedQuery(c.typed), c.trimmed) << c.typed.toStdString();
}

TEST(TakeSearchTest, FiltersCaseInsensitivelyInListOrder) {
    TempDir dir;
    makeTake(dir.path(), {"Velmo A", std::string("Product Demo")});
    makeTake(dir.path(), {"Velmo B", std::string("Weekly sync")});
    makeTake(dir.path(), {"Velmo C", std::string("demo two")});
    ui::TakeSearch search(Project::all(dir.path()));
    auto names = [](const std::vector<Project::Ptr>& takes) {
        std::vector<std::string> out;
        for (const auto& t : takes)
            out.push_back(t->displayName());
        return out;
    };
    auto all = search.all();
    ASSERT_EQ(all.size(), 3u);
    // Two spaces trim to an empty query, which shows the whole list.
    EXPECT_EQ(search.shown("  ").size(), 3u);
    auto demo = names(search.shown("\tDEMO "));
    ASSERT_EQ(demo.size(), 2u);
    // The list order stays.
    std::vector<std::string> expected;
    // Built from the list's own order, so the test doesn't assume how Project::all sorts.
    for (const auto& n : names(all))
        if (n != "Weekly sync") expected.push_back(n);
    EXPECT_EQ(demo, expected);
    // The newline survives trimming and becomes part of the query, which then matches no name.
    EXPECT_TRUE(search.shown("\ndemo").empty());
    EXPECT_EQ(search.shown("velmo b").size(), 1u); // the folder name counts
}

// Fractions are cut off, not rounded: 1920.9 gives 1920. One bad side turns the whole text into a
// dash, and 1e300 counts as bad because it is finite but far beyond any integer type.
TEST(TakeTextsTest, PixelSizesThatCantBeWholeNumbersShowADash) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Size size;
        const char* text;
    } cases[] = {{{1920.9, 1080.2}, "1920 × 1080"},
                 {{nan, 1080}, "—"},
                 {{1920, inf}, "—"},
                 {{1e300, 10}, "—"},
                 {{-inf, 10}, "—"},
                 {{0, 0}, "0 × 0"}};
    for (const auto& c : cases)
        EXPECT_EQ(ui::pixelSizeText(c.size).toStdString(), c.text);
    // Megabytes are decimal: 12,345,678 / 1,000,000 is 12.3, while dividing by 1024 × 1024 would
    // give 11.8.
    EXPECT_EQ(ui::byteCountText(12'345'678).toStdString(), "12.3 MB");
}

// A card's name stays on one line and reads in its own order: breaks become spaces, and the marks
// that turn text around (U+202E shows "gpj.exe" as "exe.jpg") are left out.
TEST(TakeTextsTest, NamesKeepToOneLineAndReadInTheirOwnOrder) {
    const std::pair<std::string, std::string> cases[] = {
        {"Demo\nTake\tTwo", "Demo Take Two"},
        {"Invoice\u202Egpj.exe", "Invoicegpj.exe"},
        {"a\u2067b\u2069c\u200Fd\u061Ce", "abcde"},
        {"line\u2028para\u2029end", "line para end"},
        {"Café 🎬", "Café 🎬"},
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(ui::oneLineName(name).toStdString(), shown) << name;
}

} // namespace
} // namespace velmo::test
