/*
 * Drives the library page on a real widget with takes made in a temporary folder, and checks what
 * it shows and what its menu does. A test first writes takes to disk, then start() builds the app
 * state, the take actions and the view over that folder, in that order, since each needs the one
 * before. Work that runs in the background, such as renaming, importing or loading stills, shows
 * its result only once the test pumps the event loop. Services passed to start() stand in for the
 * desktop and the importer, so the calls can be recorded or made to fail.
 */
#include "model/velmo_error.h"
#include "platform/files/settings.h"
#include "support/media_fixture.h"
#include "support/scoped_env.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"
#include "ui/library/home_view.h"
#include "ui/library/take_actions.h"
#include "ui/library/take_grid.h"
#include "ui/library/take_preview.h"
#include "ui/shell/automation_status.h"
#include "ui/shell/qt_main_loop.h"
#include "ui_test_support.h"

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using ui::AppState;
using ui::HomeView;
using ui::TakeActions;

// Holds the whole stack under one view. The library folder is there before the test body runs, so
// a test can add takes at once or start with none.
class HomeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        uiApp();
        std::filesystem::create_directories(library());
    }
    // The appearance belongs to the application, which outlives a test, so a test that turned it
    // dark would otherwise pass that on to the next one.
    void TearDown() override { ui::Theme::apply(uiApp(), ui::Appearance::light); }
    std::filesystem::path library() const { return dir / "library"; }

    // The two-digit number keeps the folder names distinct and of equal length for up to 100
    // takes. Titles count from one: i = 3 gives a folder ending in 03 with the title "Take 4".
    void makeTakes(int count) {
        for (int i = 0; i < count; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "Velmo 2026-03-01 at 09.00.%02d", i);
            makeTake(library(), {name, "Take " + std::to_string(i + 1), 5.0 + i});
        }
    }

    // Call it after the takes and the appearance are set up; takes written later show only after
    // reloadProjects(). A second call replaces the view, so pointers to its widgets must be
    // fetched again.
    void start(TakeActions::Services services = {}) {
        app = std::make_unique<AppState>(
            AppState::Services{loop, settings, library(), nullptr, {}, {}, nullptr});
        actions = std::make_unique<TakeActions>(*app, std::move(services));
        HomeView::Services s;
        // Both callbacks write to the same list, so a test sees the path asked for and no file
        // manager opens.
        s.reveal = [this](const std::filesystem::path& p) { revealed.push_back(p); };
        s.openFolder = [this](const std::filesystem::path& p) { revealed.push_back(p); };
        view = std::make_unique<HomeView>(*app, *actions, std::move(s));
        view->resize(1100, 720);
        view->show();
        // Delivers the pending show and layout events, so that the sizes and positions read
        // afterwards are settled.
        QCoreApplication::processEvents();
    }

    // Counts the sidebar rows that carry a non-empty string in the role after Qt::UserRole; the
    // other rows don't stand for a take.
    int recentRows() const {
        int rows = 0;
        for (int i = 0; i < view->sidebar()->count(); ++i)
            if (!view->sidebar()->item(i)->data(Qt::UserRole + 1).toString().isEmpty()) ++rows;
        return rows;
    }

    // Runs the take menu item with this title for the take.
    void menuItem(const Project::Ptr& take, const QString& title) {
        QMenu menu;
        // The menu is filled but never popped up: triggering the action runs its handler directly,
        // without an event loop of the menu's own. The title must match exactly, including the "…"
        // character.
        view->fillMenu(menu, take);
        for (auto* action : menu.actions())
            if (action->text() == title) return action->trigger();
        ADD_FAILURE() << "no item " << title.toStdString();
    }

    // The order of these fields matters. settings takes its path from dir, and destruction runs
    // from the bottom up, so the view goes before the actions, the state, the settings and the
    // loop it was built on, and the folder goes last.
    TempDir dir;
    ui::QtMainLoop loop;
    Settings settings{dir / "settings.json"};
    std::unique_ptr<AppState> app;
    std::unique_ptr<TakeActions> actions;
    std::unique_ptr<HomeView> view;
    std::vector<std::filesystem::path> revealed;
};

TEST_F(HomeViewTest, GridRecentAndSearch) {
    makeTakes(10);
    start();
    EXPECT_EQ(view->grid()->model()->rowCount(), 10);
    // The sidebar stops at eight takes while the grid shows all ten.
    EXPECT_EQ(recentRows(), 8);
    EXPECT_EQ(view->currentContent(), view->grid());
    EXPECT_TRUE(view->countLabel()->text().startsWith("10 on this computer · "));
    widgetShot(*view, "library-grid-light");

    // The spaces, the tab and the lower case must not keep the titles from matching.
    view->searchField()->setText("  take 1\t");
    EXPECT_EQ(view->shown().size(), 2u); // "Take 1" and "Take 10"
    EXPECT_EQ(recentRows(), 2);
    EXPECT_TRUE(view->searchField()->isClearButtonEnabled()); // set up with the first letter

    view->searchField()->setText("nothing like this");
    EXPECT_TRUE(view->shown().empty());
    EXPECT_EQ(recentRows(), 0);
    EXPECT_NE(view->currentContent(), view->grid());
    // The label keeps counting the whole library, not the search's matches.
    EXPECT_TRUE(view->countLabel()->text().startsWith("10 on"));
    widgetShot(*view, "library-no-results");

    // Selecting a take shows its preview, which stays while a search hides the take.
    view->searchField()->clear();
    auto take = app->projects()[3];
    view->select(take->folder());
    EXPECT_EQ(view->currentContent(), view->preview());
    view->searchField()->setText("nothing like this");
    EXPECT_EQ(view->currentContent(), view->preview());
    widgetShot(*view, "library-preview");
}

TEST_F(HomeViewTest, AutomationBadgeShowsOverTheTakesWhileAStepRuns) {
    makeTakes(3);
    for (auto appearance : {ui::Appearance::light, ui::Appearance::dark}) {
        ui::Theme::apply(uiApp(), appearance);
        start();
        // Fetched in each round, because start() has just made a new view with a badge of its own.
        ui::AutomationStatus* badge = view->automationBadge();
        EXPECT_TRUE(badge->isHidden());
        app->setAutomating(std::string("Adding captions…"));
        // Checked without processing events: the badge has to appear within the setAutomating()
        // call itself.
        ASSERT_TRUE(badge->isVisible());
        EXPECT_EQ(badge->text(), "Adding captions…");
        // Centred near the bottom edge, in front of the takes.
        EXPECT_NEAR(badge->geometry().center().x(), view->width() / 2, 1);
        EXPECT_GT(badge->y(), view->height() * 3 / 4);
        EXPECT_LE(badge->geometry().bottom(), view->height());
        // childAt() gives the innermost widget at that point, which may be a part of the badge, so
        // a descendant counts as well.
        QWidget* front = view->childAt(badge->geometry().center());
        EXPECT_TRUE(front == badge || badge->isAncestorOf(front)) << "nothing covers it";
        widgetShot(*view, appearance == ui::Appearance::dark ? "library-automation-dark"
                                                             : "library-automation-light");
        // It follows the library's size.
        view->resize(900, 640);
        QCoreApplication::processEvents();
        // Half of the new width, 900.
        EXPECT_NEAR(badge->geometry().center().x(), 450, 1);
        EXPECT_LE(badge->geometry().bottom(), 640);
        app->setAutomating(std::nullopt);
        EXPECT_TRUE(badge->isHidden());
    }
}

// Switching the appearance while the library is shown repaints the takes area at once, like
// the sidebar: nothing of the other appearance's background stays behind the cards.
TEST_F(HomeViewTest, TheTakesAreaFollowsAnAppearanceSwitch) {
    makeTakes(2);
    for (auto [from, to] : {std::pair{ui::Appearance::light, ui::Appearance::dark},
                            std::pair{ui::Appearance::dark, ui::Appearance::light}}) {
        // The view is built in the old appearance first; only the switch after start() puts the
        // repainting to the test.
        ui::Theme::apply(uiApp(), from);
        start();
        ui::Theme::apply(uiApp(), to);
        QCoreApplication::processEvents();
        QWidget* area = view->grid()->viewport();
        const QImage shot = view->grab().toImage();
        // Below the one row of cards the takes area shows only the window's background.
        const QPoint below = area->mapTo(view.get(), QPoint(area->width() / 2, area->height() - 8));
        // The grabbed image is in device pixels while the point is in widget coordinates: at a
        // ratio of 2, (400, 600) is read at (800, 1200).
        const QColor seen = shot.pixelColor(below * shot.devicePixelRatio());
        EXPECT_EQ(seen.rgb(), ui::Theme::ink().rgb())
            << "seen " << seen.name().toStdString() << " after switching to "
            << (to == ui::Appearance::dark ? "dark" : "light");
        QLabel* count = view->countLabel();
        EXPECT_EQ(count->palette().color(count->foregroundRole()), ui::Theme::muted());
        // The takes' scroll bar too: drawn from the palette of the appearance now shown.
        const QPalette bar = view->grid()->verticalScrollBar()->palette();
        for (auto role : {QPalette::Button, QPalette::Window})
            EXPECT_EQ(bar.color(role).name(), ui::Theme::palette(to).color(role).name()) << role;
        widgetShot(*view,
                   to == ui::Appearance::dark ? "library-switched-dark" : "library-switched-light");
    }
}

// A title with line breaks fills one row of the sidebar, like every other title.
TEST_F(HomeViewTest, ATitleWithLineBreaksStaysOnOneSidebarRow) {
    makeTake(library(), {"Velmo 2026-03-01 at 09.00.00", "Plain", 5.0});
    makeTake(library(), {"Velmo 2026-03-01 at 09.00.01",
                         "Line one\nLine two\r\nthree\u2028four\u2029five", 5.0});
    start();
    std::vector<QString> titles;
    std::vector<int> heights;
    for (int i = 0; i < view->sidebar()->count(); ++i) {
        auto* item = view->sidebar()->item(i);
        if (item->data(Qt::UserRole + 1).toString().isEmpty()) continue;
        titles.push_back(item->text());
        heights.push_back(view->sidebar()->visualItemRect(item).height());
    }
    ASSERT_EQ(titles.size(), 2u);
    // Each break character becomes one space, so "\r\n" leaves two between "two" and "three", and
    // the Unicode line and paragraph separators leave one each.
    EXPECT_NE(std::find(titles.begin(), titles.end(), "Line one Line two  three four five"),
              titles.end());
    EXPECT_EQ(heights[0], heights[1]);
    widgetShot(*view, "library-sidebar-line-breaks");
}

TEST_F(HomeViewTest, EmptyLibraryShowsTheStartView) {
    ui::Theme::apply(uiApp(), ui::Appearance::dark);
    start();
    // Even with a search typed in, an empty library must not fall back to the bare grid.
    view->searchField()->setText("demo");
    EXPECT_EQ(view->grid()->model()->rowCount(), 0);
    EXPECT_NE(view->currentContent(), view->grid());
    widgetShot(*view, "library-empty-dark");
}

// A take whose document can't be read is named with the reason, not left out without a word.
TEST_F(HomeViewTest, TakesThatCantBeReadAreNamedWithTheReason) {
    makeTakes(1);
    start();
    // isVisibleTo() asks whether the note itself is hidden within the view, whatever the state of
    // the window around it.
    EXPECT_FALSE(view->unreadableNote()->isVisibleTo(view.get()));
    // Valid JSON with a wrong type, so the reason has to name the field and what was expected
    // there.
    writeText(library() / "Broken" / "project.json", "{\"recording\": 7}");
    writeText(library() / "Huge" / "project.json", "{");
    // Growing the file to one byte over the limit tests the size check without the test having to
    // write that much text.
    std::filesystem::resize_file(library() / "Huge" / "project.json",
                                 Project::maxDocumentBytes + 1);
    app->reloadProjects();
    QCoreApplication::processEvents();
    EXPECT_EQ(app->projects().size(), 1u);
    const QString note = view->unreadableNote()->text();
    EXPECT_TRUE(view->unreadableNote()->isVisibleTo(view.get()));
    EXPECT_TRUE(note.contains("The take “Broken” can't be read: its project.json is damaged "
                              "(\"recording\": expected an object)."))
        << note.toStdString();
    EXPECT_TRUE(note.contains("The take “Huge” can't be read: its project.json is larger than the "
                              "1024 MB Brisora Recorder reads."))
        << note.toStdString();
    widgetShot(*view, "library-unreadable-takes");
    std::filesystem::remove_all(library() / "Broken");
    std::filesystem::remove_all(library() / "Huge");
    app->reloadProjects();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->unreadableNote()->isVisibleTo(view.get()));
}

TEST_F(HomeViewTest, TakeMenuRenamesDuplicatesTrashesAndReveals) {
    TempDir data;
    // Sends the trash into the temporary folder instead of the user's own. Declared after data, so
    // the environment is restored before that folder is removed.
    ScopedEnv env({"XDG_DATA_HOME=" + data.path().string()});
    makeTake(library(), {"Velmo 2026-03-01 at 09.00.00", std::nullopt});
    start();
    auto take = app->projects().front();

    // Rename opens with the stored title (none: empty), not the date shown.
    menuItem(take, "Rename…");
    // The trigger has returned with the dialog still open, which lets the test fill it in and
    // accept it.
    auto* alert = view->openDialog();
    ASSERT_TRUE(alert);
    auto* field = alert->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "");
    widgetShot(*alert, "library-rename");
    field->setText("  Launch video ");
    alert->accept();
    // Renaming and duplicating save on a worker; the library follows once they're done.
    ASSERT_TRUE(pumpUntil([&] {
        // The size is tested first, so front() isn't called on an empty list should a poll find
        // one.
        return app->projects().size() == 1u &&
               app->projects().front()->displayName() == "Launch video";
    }));

    menuItem(app->projects().front(), "Duplicate");
    ASSERT_TRUE(pumpUntil([&] { return app->projects().size() == 2u; }));
    EXPECT_EQ(view->grid()->model()->rowCount(), 2);

    menuItem(app->projects().front(), "Show in File Manager");
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0], app->projects().front()->folder());

    // Trash from the preview brings the library page back.
    auto gone = app->projects().front();
    view->select(gone->folder());
    menuItem(gone, "Move to Trash");
    EXPECT_TRUE(pumpUntil([&] { return app->projects().size() == 1u; }));
    EXPECT_EQ(view->currentContent(), view->grid());
    EXPECT_TRUE(std::filesystem::exists(data.path() / "Trash" / "info" /
                                        (gone->folder().filename().string() + ".trashinfo")));
}

TEST_F(HomeViewTest, SequenceItemsOnlyForTakesWithAClipList) {
    auto plain = makeTake(library(), {"Velmo A", std::string("Plain")});
    auto broken = makeTake(library(), {"Velmo B", std::string("Broken")});
    auto sequence = makeTake(library(), {"Velmo C", std::string("Sequence")});
    // A sequence.json that isn't a proper clip list must not bring the sequence items, while the
    // empty list below is a proper one and does.
    writeText(broken / "sequence.json", "[{\"id\": 3}]");
    writeText(sequence / "sequence.json", "[]");
    start();
    for (const auto& take : app->projects()) {
        QMenu menu;
        view->fillMenu(menu, take);
        const bool isSequence = take->folder() == sequence;
        EXPECT_EQ(menu.actions().front()->text() == "Edit Sequence…", isSequence)
            << take->displayName();
        // A sequence adds two items to the usual six.
        EXPECT_EQ(menu.actions().size(), isSequence ? 8 : 6);
    }
}

TEST_F(HomeViewTest, ADropImportsTheFirstLocalFileOnly) {
    std::vector<std::filesystem::path> imported;
    start({{},
           {},
           [&](const std::filesystem::path& movie, const std::filesystem::path&) -> Project::Ptr {
               imported.push_back(movie);
               throw VelmoError("Choose a movie file.");
           }});
    // Neither an empty drop nor a web address names a local file, so both are refused and no
    // import starts.
    EXPECT_FALSE(view->dropUrls({}));
    EXPECT_FALSE(view->dropUrls({QUrl("https://example.com/a.mov")}));
    EXPECT_TRUE(
        view->dropUrls({QUrl::fromLocalFile("/tmp/one.mov"), QUrl::fromLocalFile("/tmp/two.mov"),
                        QUrl::fromLocalFile("/tmp/three.mov")}));
    // While the import runs, drops are refused and the menu reads "Importing…".
    EXPECT_FALSE(view->dropUrls({QUrl::fromLocalFile("/tmp/four.mov")}));
    EXPECT_EQ(view->importButton()->text(), "Importing…");
    EXPECT_FALSE(view->importButton()->isEnabled());
    ASSERT_TRUE(pumpUntil([&] { return !app->importing(); }));
    // The list is read only after the import has ended. One entry shows that the other files of
    // the drop were ignored and the refused fourth never reached the importer.
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0], "/tmp/one.mov");
    EXPECT_EQ(app->error().value_or(""), "Choose a movie file.");
    EXPECT_TRUE(view->importButton()->isEnabled());
}

TEST_F(HomeViewTest, StillsReplaceThePlaceholderAndADamagedMovieKeepsIt) {
    auto good = makeTake(library(), {"Velmo 2026-03-01 at 09.00.00", std::string("Good")});
    auto bad = makeTake(library(), {"Velmo 2026-03-01 at 09.00.01", std::string("Damaged")});
    MovieSpec spec;
    spec.frames = 45;
    writePatternMovie(good / "screen.mov", spec);
    // Not a movie at all, yet 4096 bytes long, which the size check at the end relies on.
    writeText(bad / "screen.mov", std::string(4096, 'x'));
    start();
    auto* grid = view->grid();
    auto rowOf = [&](const std::filesystem::path& folder) {
        const auto& takes = grid->takes().takes();
        for (std::size_t i = 0; i < takes.size(); ++i)
            if (takes[i]->folder() == folder) return static_cast<int>(i);
        return -1;
    };
    auto cardImage = [&](const std::filesystem::path& folder) {
        grid->viewport()->repaint();
        QRect r = grid->visualRect(grid->takes().index(rowOf(folder)));
        return grid->viewport()->grab(r).toImage();
    };
    // The picture box only: the text under it differs between the two cards.
    auto box = [&](const std::filesystem::path& folder) {
        auto card = cardImage(folder);
        // The box is 16:10 and the last two rows are cut off: a card 320 wide gives 320 * 10 / 16
        // - 2 = 198 rows.
        return card.copy(0, 0, card.width(), card.width() * 10 / 16 - 2);
    };
    // Has to be taken before the loader finishes, since it is the reference for both cards.
    auto placeholder = box(good);
    auto& loader = grid->loader();
    auto done = [&](const std::filesystem::path& f) {
        // loaded() may have nothing for a folder yet, so it is tested before its fields are read.
        // done means that loading ended, not that a still was found.
        return loader.loaded(f) && loader.loaded(f)->done;
    };
    ASSERT_TRUE(pumpUntil([&] { return done(good) && done(bad); }, 60));
    QCoreApplication::processEvents();
    auto goodBox = box(good);
    EXPECT_NE(goodBox, placeholder);
    const QPoint centre(goodBox.width() / 2, goodBox.height() / 3);
    // One pixel inside the picture must differ too, so a change at the edge of the box alone isn't
    // enough.
    EXPECT_NE(goodBox.pixelColor(centre), placeholder.pixelColor(centre));
    // The damaged movie keeps the placeholder, yet its size is known.
    EXPECT_EQ(box(bad), placeholder);
    EXPECT_FALSE(loader.loaded(bad)->still);
    ASSERT_TRUE(loader.loaded(bad)->size);
    EXPECT_GT(*loader.loaded(bad)->size, 4000);
    widgetShot(*view, "library-stills");
}

} // namespace
} // namespace velmo::test
