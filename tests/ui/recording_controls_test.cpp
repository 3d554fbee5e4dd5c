/*
 * Checks the recording controls at two levels: plain layout arithmetic first, then a
 * RecordingPanel and its windows driven by the fixture's Recorder. The panel tests share one
 * recorder, settings store, event loop and signal object; a test prepares a take, builds and shows
 * the panel, then begins recording and compares the widgets with the recorder's state. Pause and
 * Resume act on the recorder at once, while Stop, Discard and Restart only raise counters here. A
 * test that needs its take to end therefore calls stop() on the recorder and runs the loop until
 * that work is over, because it writes into the test's own locals.
 */
#include "capture/recorder_fixture.h"
#include "model/json.h"
#include "model/string_table.h"
#include "ui/kit/string_tables.h"
#include "ui/recording/area_outline.h"
#include "ui/recording/controls_view.h"
#include "ui/recording/countdown_window.h"
#include "ui/recording/notch_bar.h"
#include "ui/recording/prompter.h"
#include "ui/recording/recording_layout.h"
#include "ui/recording/recording_panel.h"
#include "ui/recording/setup_views.h"
#include "ui/shell/engine_signals.h"
#include "ui/shell/recording_tray.h"
#include "ui_test_support.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace velmo::test {
namespace {

using Kind = Recorder::State::Kind;
using State = Recorder::State;
namespace layout = ui::recording_layout;

Rect rect(double x, double y, double w, double h) {
    return {{x, y}, {w, h}};
}

// Corners are tried in the order top right, top left, bottom right, and top right is also the
// answer when none is clear. The frame keeps 20 from the edges of a screen that itself starts at y
// 24: x is 1600 - 300 - 20 = 1280, the top is 24 + 20 = 44 and the lower place is 1000 - 20 - 230
// = 750. What must stay clear is the area plus 4 on each side. An area starting at y 274 has its
// outline from 270, which cuts into a panel ending at 274; one starting at 283 has it from 279 and
// doesn't.
TEST(RecordingLayout, PanelKeepsToACornerClearOfTheArea) {
    const Rect screen = rect(0, 24, 1600, 976);
    const Size small{layout::kPanelWidth, layout::panelHeight(false)};
    EXPECT_EQ(layout::panelHeight(true), 380);
    EXPECT_EQ(small.height, 230);
    struct Case {
        std::optional<Rect> area;
        Rect expected;
    } cases[] = {
        {std::nullopt, rect(1280, 44, 300, 230)},                  // top right
        {rect(100, 600, 400, 300), rect(1280, 44, 300, 230)},      // clear of it
        {rect(1000, 30, 600, 400), rect(20, 44, 300, 230)},        // top left
        {rect(0, 0, 1600, 300), rect(1280, 750, 300, 230)},        // bottom right
        {rect(600, 0, 1000, 1000), rect(20, 44, 300, 230)},        // top left again
        {rect(0, 0, 1600, 1000), rect(1280, 44, 300, 230)},        // nowhere clear
        {rect(1276, 274 + 4 - 4, 10, 10), rect(20, 44, 300, 230)}, // touches the outline
        {rect(1285, 283, 10, 10), rect(1280, 44, 300, 230)},       // outline ends before
    };
    for (const auto& c : cases)
        EXPECT_EQ(layout::panelFrame(screen, small, c.area), c.expected)
            << (c.area ? c.area->origin.x : -1);
}

// The panel is its status row alone exactly where the take's pictures hold our windows; the row
// gives way to the notch bar while live.
TEST(RecordingLayout, WhereThePicturesHoldOurWindowsAndTheStatusRow) {
    using SourceKind = RecordOptions::Source::Kind;
    // When our windows can be hidden from the capture, the pictures never hold them, whatever the
    // source. Otherwise a display or an area shows them, and a window source does so only if the
    // desktop doesn't choose the windows itself. A camera source never shows them. The notes are
    // private, so a wrong "false" here would put them into the movie.
    struct Case {
        SourceKind kind;
        bool canHideApps, desktopChoosesWindows, shows;
    } cases[] = {
        {SourceKind::display, true, false, false}, // composited X11
        {SourceKind::area, true, false, false},
        {SourceKind::window, true, false, false},
        {SourceKind::display, false, false, true}, // X11 root capture
        {SourceKind::area, false, false, true},
        {SourceKind::window, false, false, true},
        {SourceKind::display, false, true, true}, // a desktop's screen cast
        {SourceKind::area, false, true, true},
        {SourceKind::window, false, true, false}, // the desktop casts the window alone
        {SourceKind::camera, false, true, false},
        {SourceKind::camera, false, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(layout::picturesShowOurWindows(c.kind, c.canHideApps, c.desktopChoosesWindows),
                  c.shows)
            << int(c.kind) << c.canHideApps << c.desktopChoosesWindows;
    // Goes through idle to finishing with the bar off and on: the row is hidden only for the pair
    // "bar on and take live", so the controls are always in one of the two places.
    for (const State& state : {State{Kind::idle}, State{Kind::preparing}, State::countdownOf(2),
                               State{Kind::recording}, State{Kind::paused}, State{Kind::finishing}})
        for (bool bar : {false, true})
            EXPECT_EQ(layout::showsStatusRow(state, bar), !(bar && layout::isLive(state)))
                << int(state.kind) << bar;
}

// The bar is centred on the top edge of the rectangle it is given, so the screen's origin counts:
// 1920 + (1280 - 190) / 2 = 2465 on a second screen. The countdown is centred both ways: (1600 -
// 220) / 2 = 690 and (1000 - 220) / 2 = 390. The outline's window reaches 4 beyond the area on
// each side, so 640 by 360 becomes 648 by 368.
TEST(RecordingLayout, BarCountdownAndOutlineFrames) {
    EXPECT_EQ(layout::notchBarFrame(rect(0, 24, 1600, 976)), rect(705, 24, 190, 32));
    EXPECT_EQ(layout::notchBarFrame(rect(1920, 0, 1280, 1024)), rect(2465, 0, 190, 32));
    EXPECT_EQ(layout::countdownFrame(rect(0, 0, 1600, 1000)), rect(690, 390, 220, 220));
    EXPECT_EQ(layout::outlineFrame(rect(100, 100, 640, 360)), rect(96, 96, 648, 368));
}

TEST(RecordingLayout, StatusTextsRowAndPrompter) {
    // Elapsed time is cut to whole seconds, not rounded: 59.9 still reads 0:59 and 61.25 reads
    // 1:01. Only recording and paused count as live; a countdown or a take being saved doesn't,
    // though the panel is up for both.
    struct Case {
        State state;
        double elapsed;
        std::string text;
        bool live;
    } cases[] = {
        {State::countdownOf(3), 0, "Starting in 3…", false},
        {{Kind::preparing}, 0, "0:00", false},
        {{Kind::recording}, 61.25, "1:01", true},
        {{Kind::paused}, 59.9, "0:59", true},
        {{Kind::finishing}, 12, "Saving…", false},
        {{Kind::idle}, 0, "Preparing…", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(layout::statusLabel(c.state, c.elapsed), c.text);
        EXPECT_EQ(layout::isLive(c.state), c.live) << c.text;
    }
    // Speeds move in steps of 10 and are held within 10 to 160. From 15, slower would give 5 and
    // stops at 10; from 155, faster would give 165 and stops at 160.
    EXPECT_EQ(layout::slower(10), 10);
    EXPECT_EQ(layout::faster(160), 160);
    EXPECT_EQ(layout::slower(15), 10);
    EXPECT_EQ(layout::faster(15), 25);
    EXPECT_EQ(layout::faster(155), 160);
    // The text's top starts at 0.3 of the height and rises by time times speed: 0.3 × 200 = 60,
    // and after 2.5 s at 40 it is 60 - 100 = -40, above the upper edge.
    EXPECT_EQ(layout::prompterOffset(200, 0, 40), 60);
    EXPECT_EQ(layout::prompterOffset(200, 2.5, 40), -40);
}

// The QApplication exists before any widget of the fixture.
struct QtFirst {
    QtFirst() { uiApp(); }
};

// Bases are built in the order listed and before the members, so QtFirst has the application ready
// by the time `events` and the panels are made. Making QtFirst a member declared after them would
// break that.
class RecordingPanelTest : public RecorderTest, private QtFirst {
protected:
    RecordingPanelTest() {
        screen.contentValue.displays[0].frame = {{0, 0}, {800, 600}};
        // The composited capture leaves our windows out: the whole panel shows.
        screen.excludes = true;
    }
    // The panels go first, while the recorder, settings and loop they were given still exist.
    // Widgets handed to deleteLater() are then deleted by sending their pending events explicitly,
    // since no Qt event loop is running that would do it; otherwise they would live on into the
    // next test.
    ~RecordingPanelTest() override {
        panels.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The three calls only count, so pressing Stop or a confirmed Discard leaves the recorder as
    // it was. The vector owns the panels through pointers, so a returned reference stays valid
    // when a further panel is added, until the fixture is torn down.
    ui::RecordingPanel& makePanel() {
        ui::RecordingControlCalls calls{[this] { ++stops; }, [this] { ++discards; },
                                        [this] { ++restarts; }};
        panels.push_back(std::make_unique<ui::RecordingPanel>(
            *recorder, calls, ui::RecordingPanel::Services{loop, settings, events}));
        return *panels.back();
    }
    // Prepared, panel shown, then begun (the countdown when the options ask for one).
    ui::RecordingPanel& startWithPanel(RecordOptions options) {
        // The options have to reach the recorder first: the panel gets none of its own and already
        // has its height, camera view and notch bar when it is built. Once spawn() returns,
        // begin() has run up to its first wait, so with a countdown the state is already
        // `countdown`.
        prepare(options);
        auto& panel = makePanel();
        panel.show();
        spawn(recorder->begin());
        return panel;
    }
    void pump() { QCoreApplication::processEvents(); }
    // Focus is set first because the tests also look at which widget holds it. Text goes in at the
    // cursor, which stays at the end between calls, so repeated calls append.
    void typeNotes(ui::ControlsView& view, const QString& text) {
        view.notesEditor()->setFocus();
        QTest::keyClicks(view.notesEditor(), text);
    }

    // Bound to the recorder that the base fixture has made by now. It is declared before `panels`,
    // so it also outlives them.
    ui::RecorderSignals events{*recorder};
    std::vector<std::unique_ptr<ui::RecordingPanel>> panels;
    int stops = 0, discards = 0, restarts = 0;
};

// The notch bar is off, so the status row stays in the panel after the countdown as well and can
// be checked at the end.
TEST_F(RecordingPanelTest, CountdownShowsEachNumberInOneWindowAndLeavesBeforeRecording) {
    settings.set("velmo.notchBar", false);
    std::vector<int> seen;
    std::set<ui::CountdownWindow*> windows;
    auto& panel = startWithPanel(displayOptions(true));
    auto* view = panel.panel();
    ASSERT_TRUE(view->isVisible());
    for (int n = 3; n >= 1; --n) {
        ASSERT_TRUE(loop.runUntil([&] { return recorder->state() == State::countdownOf(n); }));
        auto* window = panel.countdown();
        ASSERT_TRUE(window && window->isVisible());
        // Clicks have to pass through the countdown to whatever lies below; either the widget
        // attribute or the window flag is accepted as the means.
        EXPECT_TRUE(window->testAttribute(Qt::WA_TransparentForMouseEvents) ||
                    window->windowFlags().testFlag(Qt::WindowTransparentForInput));
        seen.push_back(window->number());
        windows.insert(window);
        EXPECT_EQ(view->statusText()->text(), QString("Starting in %1…").arg(n));
        // Before the recording is live only Stop and Discard, which call the take off, work.
        for (QAbstractButton* b : {view->pauseButton(), view->restartButton()})
            EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
        for (QAbstractButton* b : {view->stopButton(), view->discardButton()})
            EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
        if (n == 2) widgetShot(*window, "countdown");
    }
    EXPECT_EQ(seen, (std::vector<int>{3, 2, 1}));
    // The set holds window pointers, so a size of one after three counts means the number changed
    // within one window instead of a new window opening each second.
    EXPECT_EQ(windows.size(), 1u);
    ASSERT_TRUE(loop.runUntil([&] { return recorder->state().is(Kind::recording); }));
    // The window has to be gone by the time the state is `recording`, or the first frames could
    // hold it.
    EXPECT_EQ(panel.countdown(), nullptr);
    EXPECT_TRUE(view->pauseButton()->isEnabled());
    EXPECT_TRUE(view->statusRow()->isVisible());
}

TEST_F(RecordingPanelTest, NoCountdownWindowWithoutACountdown) {
    auto& panel = startWithPanel(displayOptions(false));
    bool opened = false;
    ASSERT_TRUE(loop.runUntil([&] {
        // Looked at each time the loop tests its condition, so a window that opened and closed
        // again on the way counts too, not just one still open at the end.
        opened = opened || panel.countdown();
        return recorder->state().is(Kind::recording);
    }));
    EXPECT_FALSE(opened);
}

TEST_F(RecordingPanelTest, NotchBarCarriesPauseAndStopWhileLive) {
    auto& panel = startWithPanel(displayOptions(true));
    auto* view = panel.panel();
    auto* bar = panel.notch();
    ASSERT_NE(bar, nullptr);
    // QRect::center() rounds down for an even width, hence the + 1. With a screen 800 wide from 0
    // the centre is 399, and 399 - 95 + 1 = 305, which is (800 - 190) / 2.
    EXPECT_EQ(bar->geometry(),
              QRect(QGuiApplication::primaryScreen()->availableGeometry().center().x() - 95 + 1,
                    QGuiApplication::primaryScreen()->availableGeometry().top(), 190, 32));
    // Before the recording is live the bar is there but does nothing; the row shows.
    ASSERT_TRUE(recorder->state().is(Kind::countdown));
    EXPECT_FALSE(bar->isEnabled());
    // isVisibleTo() asks whether the row would show if the panel did, so the answer doesn't depend
    // on the panel itself being on the screen.
    EXPECT_TRUE(view->statusRow()->isVisibleTo(view));
    ASSERT_TRUE(loop.runUntil([&] { return recorder->state().is(Kind::recording); }));
    EXPECT_TRUE(bar->isEnabled());
    // The bar carries pause and stop while live: the row steps aside.
    EXPECT_FALSE(view->statusRow()->isVisibleTo(view));
    // The tray shows the symbol only.
    ASSERT_NE(panel.tray(), nullptr);
    EXPECT_EQ(panel.tray()->title(), QString());

    widgetShot(*bar, "notch-bar-recording");
    // The bar's button changes the recorder directly: the new state, the dot and the accessible
    // name are all right without running the loop in between.
    bar->pauseButton()->click();
    EXPECT_TRUE(recorder->state().is(Kind::paused));
    EXPECT_TRUE(bar->dot()->paused());
    EXPECT_EQ(bar->pauseButton()->accessibleName(), "Resume");
    widgetShot(*bar, "notch-bar-paused");
    bar->pauseButton()->click();
    EXPECT_TRUE(recorder->state().is(Kind::recording));
    EXPECT_EQ(bar->pauseButton()->accessibleName(), "Pause");
    // A tenth more than two seconds, so that the clock is surely past its second tick; the
    // fraction is cut off in the text. The pause above took no time and adds nothing.
    wait(2.1);
    EXPECT_EQ(bar->time()->text(), "0:02");
    bar->stopButton()->click();
    EXPECT_EQ(stops, 1);

    // Saving: the row comes back and every button is off again.
    std::optional<Project::Ptr> saved;
    // The press above only raised the counter, so the take is really ended here.
    spawn(into(recorder->stop(Style{}), saved));
    ASSERT_TRUE(loop.runUntil([&] { return !ui::recording_layout::isLive(recorder->state()); }));
    EXPECT_TRUE(view->statusRow()->isVisibleTo(view));
    EXPECT_FALSE(bar->isEnabled());
    EXPECT_FALSE(view->stopButton()->isEnabled());
    // The stop writes into this frame's `saved`: it must end before the frame does.
    ASSERT_TRUE(loop.runUntil([&] { return saved.has_value(); }));
}

TEST_F(RecordingPanelTest, WithoutTheBarThePanelAndTrayCarryTheControls) {
    settings.set("velmo.notchBar", false);
    auto& panel = startWithPanel(displayOptions(false));
    auto* view = panel.panel();
    EXPECT_EQ(panel.notch(), nullptr);
    // Without the bar the tray item carries the clock next to its symbol, starting with a space;
    // with the bar its title is empty.
    EXPECT_EQ(panel.tray()->title(), " 0:00");
    ASSERT_TRUE(loop.runUntil([&] { return recorder->state().is(Kind::recording); }));
    EXPECT_TRUE(view->statusRow()->isVisibleTo(view));
    wait(3.1);
    EXPECT_EQ(panel.tray()->title(), " 0:03");
    EXPECT_NE(panel.tray()->icon().toolTip().indexOf("0:03"), -1);
    EXPECT_EQ(view->statusText()->text(), "0:03");

    // Turning the bar on now opens none, but the row follows the setting at once.
    settings.set("velmo.notchBar", true);
    pump();
    EXPECT_EQ(panel.notch(), nullptr);
    EXPECT_FALSE(view->statusRow()->isVisibleTo(view));
    settings.set("velmo.notchBar", false);
    pump();
    EXPECT_TRUE(view->statusRow()->isVisibleTo(view));

    view->pauseButton()->click();
    EXPECT_TRUE(recorder->state().is(Kind::paused));
    EXPECT_EQ(view->pauseButton()->text(), "Resume");
    view->pauseButton()->click();
    EXPECT_TRUE(recorder->state().is(Kind::recording));
    // Stop acts on a single press. Discard needs two: the first arms it and the second calls, so
    // three presses in all leave both counters at 1.
    view->stopButton()->click();
    view->discardButton()->click();
    view->discardButton()->click();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(discards, 1);
}

// Restart and Discard throw the take away: each acts on a second press within three seconds,
// and arming one sets the other back.
TEST_F(RecordingPanelTest, RestartAndDiscardAskTwiceWithinThreeSeconds) {
    auto& panel = startWithPanel(displayOptions(false));
    ASSERT_TRUE(loop.runUntil([&] { return recorder->state().is(Kind::recording); }));
    auto* view = panel.panel();
    const struct {
        QAbstractButton* button;
        const char* idle;
        const char* asking;
        // A reference to the fixture's counter, so each row reads the count as it is after the
        // presses and not the value it had when the table was made.
        const int& acted;
    } rows[] = {{view->restartButton(), "Restart", "Restart now?", restarts},
                {view->discardButton(), "Discard take", "Discard now?", discards}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.idle);
        r.button->click();
        EXPECT_EQ(r.button->text(), r.asking);
        EXPECT_EQ(r.button->accessibleName(), r.asking);
        // Just past the three seconds, so the armed label has lapsed. The next press therefore
        // arms again and the count is still 0; 2.5 s later the button is still armed and the
        // following press acts.
        wait(3.1);
        EXPECT_EQ(r.button->text(), r.idle);
        r.button->click();
        EXPECT_EQ(r.acted, 0);
        wait(2.5);
        r.button->click();
        EXPECT_EQ(r.acted, 1);
    }
    // No time passes between these presses, so a label that goes back does so because the other
    // button was armed and not because it lapsed. Both counters stay at 1, since each press here
    // only arms.
    view->restartButton()->click();
    EXPECT_EQ(view->discardButton()->text(), "Discard take");
    view->discardButton()->click();
    EXPECT_EQ(view->restartButton()->text(), "Restart");
    EXPECT_EQ(view->discardButton()->text(), "Discard now?");
    widgetShot(*view, "panel-discard-asks");
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(discards, 1);
}

TEST_F(RecordingPanelTest, NotesAreWrittenAtMostEveryHalfSecondAndOnClose) {
    auto& panel = startWithPanel(displayOptions(false));
    ASSERT_TRUE(loop.runUntil([&] { return recorder->state().is(Kind::recording); }));
    auto* view = panel.panel();
    // No notes: the teleprompter can't be turned on.
    EXPECT_FALSE(view->prompterToggle()->isEnabled());
    pump();
    widgetShot(*view, "panel-no-notes");
    typeNotes(*view, "Hello");
    // Less than half a second has gone by since the typing, so nothing is stored yet; the toggle
    // nevertheless follows the editor's text at once. The same delay applies again to the second
    // piece typed below.
    EXPECT_FALSE(settings.get("velmo.notes"));
    EXPECT_TRUE(view->prompterToggle()->isEnabled());
    wait(0.6);
    EXPECT_EQ(settings.getString("velmo.notes", ""), "Hello");
    typeNotes(*view, " world");
    EXPECT_EQ(settings.getString("velmo.notes", ""), "Hello");
    // A click on Pause or Resume takes the keyboard out of the notes.
    for (const char* button : {"Pause", "Resume"}) {
        // One "!" in each round, the first while recording and the second while paused, which is
        // where the two at the end of the stored text come from.
        typeNotes(*view, "!");
        ASSERT_EQ(view->focusWidget(), view->notesEditor());
        ASSERT_EQ(view->pauseButton()->text(), button);
        view->pauseButton()->click();
        EXPECT_NE(view->focusWidget(), view->notesEditor()) << button;
    }
    // Nothing has waited since " world" was typed, so closing has to write the pending text
    // itself; without that the last words would be lost.
    panel.close();
    EXPECT_EQ(settings.getString("velmo.notes", ""), "Hello world!!");
}

// Where the take's pictures hold our windows (a root capture, a desktop's screen cast), the panel
// is its status row alone: no notes, prompter or camera picture is ever on the screen. With the
// notch bar the panel leaves the screen while live, the bar carrying its row.
TEST_F(RecordingPanelTest, WhereThePicturesHoldOurWindowsThePanelIsItsStatusRowAlone) {
    // Now the capture can't leave our windows out, unlike the fixture's default. Notes, prompter
    // and camera are all switched on, so each would show if the panel didn't suppress it.
    screen.excludes = false;
    settings.set("velmo.notes", "Private: PIN 4711");
    settings.set("velmo.prompter", true);
    for (bool bar : {false, true}) {
        SCOPED_TRACE(bar);
        settings.set("velmo.notchBar", bar);
        RecordOptions options = displayOptions(false);
        options.camera = true;
        auto& panel = startWithPanel(options);
        auto* view = panel.panel();
        ASSERT_TRUE(view->statusOnly());
        EXPECT_EQ(view->camera(), nullptr);
        EXPECT_FALSE(view->notesEditor()->isVisibleTo(view));
        EXPECT_FALSE(view->prompter()->isVisibleTo(view));
        EXPECT_FALSE(view->footer()->isVisibleTo(view));
        EXPECT_EQ(view->height(), view->statusRow()->sizeHint().height());
        EXPECT_LT(view->height(), 80);
        ASSERT_TRUE(loop.runUntil([&] { return recorder->state().is(Kind::recording); }));
        pump();
        // With the bar the row is hidden while live, and as nothing else is left in this panel,
        // the whole window goes.
        EXPECT_EQ(view->isVisible(), !bar);
        if (!bar) {
            for (auto appearance : {ui::Appearance::light, ui::Appearance::dark}) {
                ui::Theme::apply(uiApp(), appearance);
                pump();
                widgetShot(*view, appearance == ui::Appearance::light ? "panel-status-only-light"
                                                                      : "panel-status-only-dark");
            }
            // The theme belongs to the application, which the tests share, so it is set back to
            // light before going on.
            ui::Theme::apply(uiApp(), ui::Appearance::light);
            view->pauseButton()->click();
            EXPECT_TRUE(recorder->state().is(Kind::paused));
        }
        // Saving: the row, and with it the panel, is back.
        std::optional<Project::Ptr> saved;
        // Set when the stop ends, even if it ends with an exception; waiting for `saved` would
        // then never finish. Both locals belong to this round of the loop, so the stop must be
        // over before the round is.
        bool stopped = false;
        spawn(into(recorder->stop(Style{}), saved), [&](std::exception_ptr) { stopped = true; });
        ASSERT_TRUE(loop.runUntil([&] { return !layout::isLive(recorder->state()); }));
        pump();
        EXPECT_TRUE(view->isVisible());
        ASSERT_TRUE(loop.runUntil([&] { return stopped; }));
        panel.close();
        EXPECT_FALSE(view->isVisible());
    }
    // Nothing of the notes was touched.
    EXPECT_EQ(settings.getString("velmo.notes", ""), "Private: PIN 4711");

    // In German, its buttons keep their room.
    const GermanTexts german;
    // The German texts are in place before the panel is built, so its buttons are labelled and
    // sized with them from the start.
    ASSERT_TRUE(german.loaded);
    settings.set("velmo.notchBar", false);
    auto& panel = startWithPanel(displayOptions(false));
    ASSERT_TRUE(loop.runUntil([&] { return recorder->state().is(Kind::recording); }));
    EXPECT_EQ(panel.panel()->stopButton()->text(), "Stopp");
    for (auto appearance : {ui::Appearance::light, ui::Appearance::dark}) {
        ui::Theme::apply(uiApp(), appearance);
        pump();
        widgetShot(*panel.panel(), appearance == ui::Appearance::light
                                       ? "panel-status-only-german-light"
                                       : "panel-status-only-german-dark");
    }
    ui::Theme::apply(uiApp(), ui::Appearance::light);
}

TEST_F(RecordingPanelTest, PrompterFollowsNotesSpeedAndClock) {
    settings.set("velmo.notes", "Line one\nLine two");
    settings.set("velmo.prompterSpeed", 15);
    auto& panel = startWithPanel(displayOptions(false));
    ASSERT_TRUE(loop.runUntil([&] { return recorder->state().is(Kind::recording); }));
    auto* view = panel.panel();
    EXPECT_FALSE(view->showsPrompter());
    EXPECT_FALSE(view->slowerButton()->isVisibleTo(view));
    view->prompterToggle()->click();
    pump();
    EXPECT_TRUE(settings.getBool("velmo.prompter", false));
    EXPECT_TRUE(view->showsPrompter());
    EXPECT_TRUE(view->slowerButton()->isVisibleTo(view));
    // From 15, slower is held at the lower limit of 10, and two steps faster give 30. No recorded
    // time has passed yet, so changing the speed doesn't move the text.
    view->slowerButton()->click();
    EXPECT_EQ(settings.getDouble("velmo.prompterSpeed", 0), 10);
    view->fasterButton()->click();
    view->fasterButton()->click();
    EXPECT_EQ(settings.getDouble("velmo.prompterSpeed", 0), 30);
    // The text moves with recorded time only.
    auto* prompter = view->prompter();
    // The same 0.3 of the height that prompterOffset() starts from. Two recorded seconds at 30
    // move the text up by 60, and the two paused seconds after them add nothing.
    const double start = 0.3 * prompter->height();
    wait(2);
    EXPECT_DOUBLE_EQ(prompter->textTop(), start - 2 * 30);
    recorder->pause();
    wait(2);
    EXPECT_DOUBLE_EQ(prompter->textTop(), start - 2 * 30);
    widgetShot(*view, "panel-prompter");
    // Notes emptied elsewhere: the editor with its placeholder is back.
    settings.set("velmo.notes", "");
    pump();
    EXPECT_FALSE(view->showsPrompter());
    EXPECT_FALSE(view->prompterToggle()->isEnabled());
}

TEST_F(RecordingPanelTest, TheTrayStopsTheNewestRecording) {
    prepare(displayOptions(false));
    int firstStops = 0;
    ui::RecordingControlCalls first{[&] { ++firstStops; }, {}, {}};
    // Built before `newer` and still alive when the tray is clicked, so the click has two panels
    // to choose from. Its Discard and Restart calls are left empty because nothing here presses
    // them.
    ui::RecordingPanel older(*recorder, first, {loop, settings, events});
    auto& newer = makePanel();
    newer.show();
    ui::StatusTarget::shared().click();
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(firstStops, 0);
    // The tray's menu holds the same action.
    auto actions = newer.tray()->menu().actions();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions[0]->text(), "Stop recording");
    actions[0]->trigger();
    EXPECT_EQ(stops, 2);
    newer.close();
    // After close() the accessors return null, so pointers taken from them earlier must not be
    // used any more.
    EXPECT_EQ(newer.tray(), nullptr);
    EXPECT_EQ(newer.panel(), nullptr);
    EXPECT_EQ(newer.notch(), nullptr);
}

TEST_F(RecordingPanelTest, SizeAndScreenOfCameraTakes) {
    settings.set("velmo.notchBar", false);
    RecordOptions options;
    options.source = RecordOptions::Source::camera();
    options.mic = false;
    prepare(options);
    auto& panel = makePanel();
    EXPECT_EQ(panel.screen(), QGuiApplication::primaryScreen());
    EXPECT_EQ(panel.panel()->height(), 380);
    auto* live = panel.panel()->camera();
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(live->accessibleName(), "Live camera");
    panel.show();
    // The camera's pictures reach the panel while it records.
    ASSERT_NE(camera, nullptr);
    // Filling stride × 36 bytes covers any padding at the end of the rows too. The panel isn't
    // told about the new picture: it has to fetch it from the camera by itself within the wait
    // below.
    camera->latest = ImageBuffer::make(64, 36, [](std::uint8_t* data, int stride) {
        std::fill(data, data + stride * 36, std::uint8_t(200));
    });
    wait(0.2);
    EXPECT_EQ(live->picture().size(), QSize(64, 36));
    EXPECT_EQ(panel.outline(), nullptr);

    // Row, picture, notes and footer keep their places in every state; the picture spans the
    // panel.
    auto* view = panel.panel();
    // Positions are taken relative to the panel, and a hidden widget gives an empty rectangle, so
    // one that vanishes fails the comparison just as one that moves does. Pending layout work is
    // run first.
    auto places = [&] {
        pump();
        std::vector<QRect> out;
        for (QWidget* w : std::initializer_list<QWidget*>{
                 view->statusRow(), live, view->notesEditor(), view->discardButton()})
            out.push_back(w->isVisibleTo(view) ? QRect(w->mapTo(view, QPoint()), w->size())
                                               : QRect());
        return out;
    };
    const auto before = places();
    // QRect::bottom() is the last row inside the rectangle, so + 1 puts the picture directly below
    // the status row, with no gap or overlap.
    EXPECT_EQ(before[1], QRect(0, before[0].bottom() + 1, 300, 150));
    EXPECT_GT(before[2].height(), 60);
    EXPECT_LE(before[3].bottom(), 380);
    spawn(recorder->begin());
    ASSERT_TRUE(loop.runUntil([&] { return recorder->state().is(Kind::recording); }));
    EXPECT_EQ(places(), before);
    widgetShot(*view, "panel-camera-recording");
    view->pauseButton()->click();
    EXPECT_EQ(places(), before);
    // The camera gave no frames, so the stop fails; the test only needs it to have ended before
    // the recorder goes.
    std::optional<Project::Ptr> saved;
    bool stopped = false;
    spawn(into(recorder->stop(Style{}), saved), [&](std::exception_ptr) { stopped = true; });
    ASSERT_TRUE(loop.runUntil([&] { return !ui::recording_layout::isLive(recorder->state()); }));
    EXPECT_EQ(places(), before);
    ASSERT_TRUE(loop.runUntil([&] { return stopped; }));
}

TEST_F(RecordingPanelTest, AnAreaGetsARingJustOutsideIt) {
    RecordOptions options = displayOptions(false);
    options.source =
        RecordOptions::Source::area(screen.contentValue.displays[0].id, {{100, 100}, {640, 360}});
    prepare(options);
    auto& panel = makePanel();
    EXPECT_EQ(panel.panel()->height(), 230);
    panel.show();
    auto* outline = panel.outline();
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->geometry(), QRect(96, 96, 648, 368));
    EXPECT_TRUE(outline->windowFlags().testFlag(Qt::WindowTransparentForInput));
    // The mask uses the window's own coordinates: x 0 is 96 on the screen and the area begins at x
    // 4. Columns 1 and 2 are therefore 97 and 98 on the screen, leaving one column free next to
    // the area's edge at 100.
    const QRegion shape = outline->mask();
    // Across the left edge and through a corner: only 1 to 3 pixels outside the area.
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(shape.contains(QPoint(x, 184)), x == 1 || x == 2) << x;
    // Starts at the area's own corner and goes inwards along the diagonal, where a wrongly rounded
    // corner would reach into the picture.
    for (int d = 4; d < 12; ++d)
        EXPECT_FALSE(shape.contains(QPoint(d, d))) << d;
    EXPECT_FALSE(shape.contains(QPoint(324, 184)));
    // The panel keeps out of the area's way.
    EXPECT_FALSE(panel.panel()->geometry().intersects(outline->geometry()));
    // The image starts fully transparent, so only what the outline paints appears in it. It is
    // saved only when a folder for shots is set.
    QImage ring(outline->size(), QImage::Format_ARGB32_Premultiplied);
    ring.fill(Qt::transparent);
    outline->render(&ring);
    if (auto folder = shotsFolder())
        ring.save(QString::fromStdString((*folder / "outline.png").string()));
}

TEST_F(RecordingPanelTest, PanelShotsInLightAndDark) {
    settings.set("velmo.notchBar", false);
    settings.set("velmo.notes", "Welcome everyone.\nToday: the new export sheet.");
    auto& panel = startWithPanel(displayOptions(false));
    ASSERT_TRUE(loop.runUntil([&] { return recorder->state().is(Kind::recording); }));
    wait(5);
    for (auto appearance : {ui::Appearance::light, ui::Appearance::dark}) {
        ui::Theme::apply(uiApp(), appearance);
        pump();
        widgetShot(*panel.panel(),
                   appearance == ui::Appearance::light ? "panel-light" : "panel-dark");
    }
    ui::Theme::apply(uiApp(), ui::Appearance::light);
    pump();
    // The shot follows without any waiting, as the armed label lapses after three seconds.
    panel.panel()->restartButton()->click();
    pump();
    widgetShot(*panel.panel(), "panel-restart-armed");
}

} // namespace
} // namespace velmo::test
