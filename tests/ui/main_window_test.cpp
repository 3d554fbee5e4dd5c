/*
 * Exercises the main window, its menus, its alerts and quitting inside one process, with scripted
 * setup checks and fake editors in place of a real machine and real takes. Tests change a shared
 * AppState and then look at how the window, the badge and the menu actions react to it. Some
 * reactions arrive through the event loop, so those checks pump events until a condition holds
 * instead of reading at once. The second fixture adds menus and a quit flow to the first, which
 * makes the order of members matter in both.
 */
#include "platform/files/settings.h"
#include "support/temp_dir.h"
#include "ui/recording/permissions_sheet.h"
#include "ui/shell/app_menus.h"
#include "ui/shell/app_state.h"
#include "ui/shell/automation_status.h"
#include "ui/shell/main_window.h"
#include "ui/shell/qt_main_loop.h"
#include "ui/shell/quit_flow.h"
#include "ui_test_support.h"

#include <QAction>
#include <QImage>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <csignal>
#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using ui::AppState;

// The alert's button titles, sorted (the layout's order is the style's).
QStringList buttonTexts(QMessageBox* box) {
    QStringList out;
    for (auto* b : box->buttons())
        out << b->text();
    out.sort();
    return out;
}

// Finds a button by its exact text, including the "…" character where a title has one. A title
// that isn't there is recorded as a failure of the test and gives null.
QAbstractButton* button(QMessageBox* box, const QString& text) {
    for (auto* b : box->buttons())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// Members are built from top to bottom and torn down in reverse, so the application exists before
// the state and its loop, and the state goes before the loop, settings and folder it was built
// from. Windows refer to the state and must be gone before the fixture is.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { uiApp(); }

    // Both the window and any permissions sheet it asks for get the same fake checks, so a report
    // set on them reaches both. Pass false to leave the window hidden; showing it is what starts
    // the screen check.
    std::unique_ptr<ui::MainWindow> makeWindow(bool show = true) {
        ui::WindowAreas areas;
        areas.checks = checks;
        areas.permissions = [this](AppState& s) -> QDialog* {
            return new ui::PermissionsSheet(s, checks);
        };
        auto window = std::make_unique<ui::MainWindow>(state, std::move(areas));
        if (show) window->show();
        return window;
    }

    QApplication& qt = uiApp(); // before any widget member of a derived fixture
    TempDir dir;
    ui::QtMainLoop loop;
    Settings settings{dir / "settings.json"};
    // Built from the loop, the settings and a library path under the temporary folder, so it has
    // to stay below all three.
    AppState state{{loop, settings, dir / "library", nullptr, {}, {}, {}}};
    std::shared_ptr<FakeChecks> checks = std::make_shared<FakeChecks>(allGood());
};

TEST_F(MainWindowTest, OpensAtItsSizeOnTheLibrary) {
    auto window = makeWindow();
    ui::QuitFlow quit(state);
    ui::AppMenus appMenus(*window, state, quit, {});
    EXPECT_EQ(window->windowTitle(), "Brisora Recorder");
    EXPECT_EQ(window->size(), QSize(1100, 760));
    EXPECT_EQ(window->minimumSize(), QSize(920, 620));
    EXPECT_EQ(window->currentArea()->objectName(), "library");
    QStringList menus;
    // The "&" that marks a menu's keyboard mnemonic is part of the action's text, so it is removed
    // before the titles are compared.
    for (auto* a : window->menuBar()->actions())
        menus << a->text().remove('&');
    EXPECT_EQ(menus, QStringList({"File", "Edit", "Recording", "Take", "Help"}));
    // The content area and the menu bar follow the palette, also after it changes.
    auto lightness = [&](QWidget& w) {
        QCoreApplication::processEvents(); // palette changes reach widgets as posted events
        // Samples the one pixel at the widget's centre. Lightness runs from 0 to 255, so the
        // bounds below leave a wide gap between a light ground (over 200) and a dark one (under
        // 60).
        QImage picture = w.grab().toImage();
        return picture.pixelColor(picture.width() / 2, picture.height() / 2).lightness();
    };
    EXPECT_GT(lightness(*window->currentArea()), 200);
    widgetShot(*window, "main-window-light");
    ui::Theme::apply(uiApp(), ui::Appearance::dark);
    EXPECT_LT(lightness(*window->currentArea()), 60);
    EXPECT_LT(lightness(*window->menuBar()), 80);
    widgetShot(*window, "main-window-dark");
    // The application object outlives this test, so the light appearance is put back for the tests
    // that follow.
    ui::Theme::apply(uiApp(), ui::Appearance::light);
    EXPECT_GT(lightness(*window->currentArea()), 200);
}

TEST_F(MainWindowTest, ErrorAlertButtonsAndClearing) {
    auto window = makeWindow();
    struct Case {
        const char* error;
        QStringList buttons;
    };
    // The two texts differ only in their first letter: the capitalised one gets the extra
    // permissions button, the other only "OK". The match is therefore case-sensitive.
    const Case cases[] = {
        {"Screen Recording is off.", {"Check Permissions…", "OK"}}, // sorted
        {"screen recording is off.", {"OK"}},
    };
    for (const auto& c : cases) {
        state.setError(std::string(c.error));
        auto* alert = window->openAlert();
        ASSERT_TRUE(alert) << c.error;
        EXPECT_EQ(alert->windowTitle(), "Something went wrong");
        EXPECT_EQ(alert->informativeText(), c.error);
        EXPECT_EQ(buttonTexts(alert), c.buttons) << c.error;
        widgetShot(*alert, "error-alert");
        button(alert, "OK")->click();
        ASSERT_TRUE(pumpUntil([&] { return !state.error(); })) << "closing clears the error";
    }
    // The application picks its appearance at start, before any alert exists.
    ui::Theme::apply(uiApp(), ui::Appearance::dark);
    state.setError(std::string(cases[0].error));
    ASSERT_TRUE(window->openAlert());
    widgetShot(*window->openAlert(), "error-alert-dark");
    button(window->openAlert(), "OK")->click();
    ui::Theme::apply(uiApp(), ui::Appearance::light);
    ASSERT_TRUE(pumpUntil([&] { return !state.error(); }));
}

TEST_F(MainWindowTest, ErrorWaitsWhileTheNewRecordingSheetShowsIt) {
    auto window = makeWindow();
    // With the sheet up before the error is set, the window opens no alert of its own. Closing the
    // sheet then clears the error, so no alert turns up late for something already read.
    state.setShowCapture(true);
    state.setError(std::string("Couldn't find that display."));
    EXPECT_FALSE(window->openAlert());
    state.setShowCapture(false);
    EXPECT_FALSE(state.error()) << "closing the sheet clears what it showed";
    EXPECT_FALSE(window->openAlert());
}

TEST_F(MainWindowTest, PendingTextsShowAtFirstShowAndNoticeFollowsError) {
    // Both texts are set before a window exists, so nothing can react to them yet. The window must
    // pick them up when it is first shown, error first, and bring the notice only after the error
    // is dismissed.
    state.setError(std::string("First"));
    state.setNotice(std::string("A recording shortcut is used by another app."),
                    "Recording shortcut in use");
    auto window = makeWindow();
    ASSERT_TRUE(window->openAlert());
    EXPECT_EQ(window->openAlert()->windowTitle(), "Something went wrong");
    button(window->openAlert(), "OK")->click();
    // The title is checked too, because an open alert alone could still be the error that was just
    // dismissed.
    ASSERT_TRUE(pumpUntil([&] {
        return window->openAlert() &&
               window->openAlert()->windowTitle() == "Recording shortcut in use";
    }));
    EXPECT_EQ(window->openAlert()->informativeText(),
              "A recording shortcut is used by another app.");
    widgetShot(*window->openAlert(), "notice-alert");
    button(window->openAlert(), "OK")->click();
    ASSERT_TRUE(pumpUntil([&] { return !state.notice(); }));
}

TEST_F(MainWindowTest, AlertTextIsPlain) {
    auto window = makeWindow();
    state.setError(std::string("<b>take</b> & <i>more</i>"));
    ASSERT_TRUE(window->openAlert());
    EXPECT_EQ(window->openAlert()->textFormat(), Qt::PlainText);
    // Checks the labels inside the box as well as the box's own format, since the labels are what
    // draw the text.
    for (auto* label : window->openAlert()->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST_F(MainWindowTest, ScreenCheckOpensPermissionsOnlyWhenNeeded) {
    {
        auto window = makeWindow();
        ASSERT_TRUE(pumpUntil([&] { return checks->probes() == 1; })) << "checked once shown";
        // The probe count tells that the check ran, not that its result arrived. Waiting for the
        // pool and then delivering posted events gives a wrong result the chance to open the
        // sheet; without this the next check could pass too early.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        EXPECT_FALSE(state.showPermissions());
    }
    auto report = allGood();
    report.screen = {SetupReport::Access::notAllowed, "No X11 display was found."};
    // Set before the second window is made, because that window's check is what must find the
    // missing display. The first window is already gone with its block.
    checks->set(report);
    auto window = makeWindow();
    ASSERT_TRUE(pumpUntil([&] { return state.showPermissions(); }));
    auto* sheet = window->findChild<ui::PermissionsSheet*>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->doneButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !state.showPermissions(); }));
}

TEST_F(MainWindowTest, EditorAreaIsFreshForEachEditor) {
    ui::WindowAreas areas;
    int made = 0;
    // Counts how often the window asks for an editor view: once for the first editor, still once
    // after a change inside it, and twice when a different editor takes its place.
    areas.editor = [&](AppState&, const std::shared_ptr<ui::OpenEditor>&) {
        ++made;
        return new QWidget;
    };
    ui::MainWindow window(state, std::move(areas));
    auto first = std::make_shared<FakeEditor>();
    state.setScreen({first});
    first->change();
    EXPECT_EQ(made, 1) << "changes inside one take keep its view";
    state.setScreen({std::make_shared<FakeEditor>()});
    EXPECT_EQ(made, 2);
    state.setScreen({});
    EXPECT_EQ(window.currentArea()->objectName(), "library");
}

TEST_F(MainWindowTest, AutomationBadgeShowsWhileAStepRuns) {
    ui::AutomationStatus badge(state);
    EXPECT_TRUE(badge.isHidden());
    state.setAutomating(std::string("Adding captions…"));
    EXPECT_FALSE(badge.isHidden());
    EXPECT_EQ(badge.text(), "Adding captions…");
    widgetShot(badge, "automation-badge");
    // An empty string and no value are different states here: the first is a running step without
    // text, the second means that no step runs.
    state.setAutomating(std::string());
    EXPECT_FALSE(badge.isHidden()) << "an empty step still shows the badge";
    state.setAutomating(std::nullopt);
    EXPECT_TRUE(badge.isHidden());
}

class MenusTest : public MainWindowTest {
protected:
    // The menus hold on to the window and the quit flow, so both are declared above them and are
    // torn down after them. The window starts hidden; tests that need it on screen show it
    // themselves.
    std::unique_ptr<ui::MainWindow> window = makeWindow(false);
    ui::QuitFlow quit{state};
    std::vector<std::filesystem::path> revealed;
    ui::AppMenus menus{
        *window, state, quit,
        ui::MenuActions{{}, {}, [this](const std::filesystem::path& p) { revealed.push_back(p); }}};
};

TEST_F(MenusTest, EnablingFollowsTheOpenEditor) {
    EXPECT_FALSE(menus.undo->isEnabled());
    EXPECT_FALSE(menus.exportTake->isEnabled());
    EXPECT_FALSE(menus.checkForUpdates->isEnabled()) << "no update address in this build";
    EXPECT_FALSE(menus.importVideo->isEnabled()) << "nothing imports yet";
    // The keys are written into the title while the action itself has no shortcut, so Qt doesn't
    // trigger it from the keyboard.
    EXPECT_EQ(menus.startRecording->text(), "Start Recording  Super+Shift+R");
    EXPECT_TRUE(menus.startRecording->shortcut().isEmpty());

    auto editor = std::make_shared<FakeEditor>();
    // Three entries make the valid positions 0 to 2. At 0 only redo is possible; at 2, set below,
    // only undo is.
    editor->entries = 3;
    state.setScreen({editor});
    EXPECT_FALSE(menus.undo->isEnabled()) << "at the first history entry";
    EXPECT_TRUE(menus.redo->isEnabled());
    editor->index = 2;
    editor->change();
    EXPECT_TRUE(menus.undo->isEnabled());
    EXPECT_FALSE(menus.redo->isEnabled()) << "at the last entry";
    menus.redo->trigger();
    EXPECT_EQ(editor->redos, 0) << "the action re-checks its condition";
    menus.undo->trigger();
    EXPECT_EQ(editor->undos, 1);
    menus.exportTake->trigger();
    EXPECT_EQ(editor->exports, 1);
    menus.reveal->trigger();
    EXPECT_EQ(revealed, std::vector<std::filesystem::path>{"/tmp/take"});
    EXPECT_EQ(menus.undo->shortcut(), QKeySequence("Ctrl+Z"));
    EXPECT_EQ(menus.redo->shortcut(), QKeySequence("Ctrl+Shift+Z"));
}

TEST_F(MenusTest, NewRecordingSavesFirst) {
    auto editor = std::make_shared<FakeEditor>();
    // The first attempt fails to save, so the editor must stay and the capture sheet must stay
    // closed. The second attempt saves, and only then does the screen go home and the sheet open.
    editor->saves = false;
    state.setScreen({editor});
    menus.newRecording->trigger();
    EXPECT_EQ(editor->flushes, 1);
    EXPECT_FALSE(state.screen().isHome()) << "a failed save keeps the editor";
    EXPECT_FALSE(state.showCapture());

    editor->saves = true;
    menus.newRecording->trigger();
    EXPECT_TRUE(state.screen().isHome());
    EXPECT_TRUE(state.showCapture());
}

TEST_F(MenusTest, QuitSavesAndAFailedSaveOffersAWayOut) {
    window->show();
    EXPECT_TRUE(quit.flush()) << "nothing open, nothing to save";
    auto editor = std::make_shared<FakeEditor>();
    editor->saves = false;
    state.setScreen({editor});
    menus.quit->trigger();
    EXPECT_EQ(editor->flushes, 1);
    auto* alert = quit.failureAlert();
    ASSERT_TRUE(alert) << "the app stays open and says why";
    EXPECT_EQ(alert->windowTitle(), "Couldn't save edits");
    EXPECT_EQ(alert->informativeText(), "The disk is full.");
    EXPECT_EQ(buttonTexts(alert), QStringList({"Keep Editing", "Quit Without Saving"}));
    widgetShot(*alert, "quit-save-failed");
    button(alert, "Keep Editing")->click();
    ASSERT_TRUE(pumpUntil([&] { return !quit.failureAlert(); }));

    editor->saves = true;
    EXPECT_TRUE(quit.flush());
    // One flush came from the Quit action and one from the direct call above. Choosing "Keep
    // Editing" added none.
    EXPECT_EQ(editor->flushes, 2);
}

// A TERM (a logout, a service manager) ends the app while the save failure shows, where nobody
// answers the alert: the save is tried once more, and the app goes whether it worked or not. A
// second TERM while the work is ended goes at once.
TEST_F(MenusTest, ASignalEndsTheAppWhileTheSaveFailureShows) {
    window->show();
    int left = 0;
    // Called when the app would go, which lets the test count departures and carry on. The count
    // runs on through both rounds, so each round compares it with its own starting value.
    quit.leaving = [&] { ++left; };
    for (bool savesOnTheSecondTry : {false, true}) {
        SCOPED_TRACE(savesOnTheSecondTry ? "saved then" : "never saved");
        auto editor = std::make_shared<FakeEditor>();
        editor->saves = false;
        state.setScreen({editor});
        const int before = left;
        menus.quit->trigger();
        ASSERT_TRUE(quit.failureAlert());
        // Changed only after the first save has failed, so the alert is open in both rounds and
        // just the retry differs.
        editor->saves = savesOnTheSecondTry;
        ::raise(SIGTERM);
        ASSERT_TRUE(pumpUntil([&] { return left > before; }));
        // The first flush belongs to the Quit action, the second to the retry after the signal.
        EXPECT_EQ(editor->flushes, 2);
        // The alert has to be gone before the next round, which would otherwise take the old one
        // for its own.
        ASSERT_TRUE(pumpUntil([&] { return !quit.failureAlert(); }));
    }
    state.setScreen({});
}

} // namespace
} // namespace velmo::test
