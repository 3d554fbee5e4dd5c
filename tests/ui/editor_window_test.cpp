// The editor window on a real editor model (fake player, fake clock, a builder that lays out only
// the time map): toolbar, keys, the save alert, and the editors drawn over the preview.

#include "editor/editor_fixture.h"
#include "platform/files/settings.h"
#include "support/media_fixture.h"
#include "support/take_fixture.h"
#include "ui/editor/camera_handle.h"
#include "ui/editor/card_overlay.h"
#include "ui/editor/editor_toolbar.h"
#include "ui/editor/editor_window.h"
#include "ui/editor/overlay_editor.h"
#include "ui/editor/preview_poster.h"
#include "ui/editor/preview_view.h"
#include "ui/kit/theme.h"
#include "ui/shell/app_state.h"
#include "ui/shell/automation_status.h"
#include "ui/shell/model_editor.h"
#include "ui/shell/qt_main_loop.h"
#include "ui/shell/quit_flow.h"
#include "ui/timeline/timeline_canvas.h"
#include "ui_test_support.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>

namespace velmo::test {
namespace {

namespace fs = std::filesystem;
using ui::EditorWindow;

// Shared set-up for the window tests: show() or build() opens a project in a model, puts an
// AppState on the editor screen for it and creates the window on both. Tests then act through
// widgets or the model and call pump() before checking, because part of the reaction arrives
// through queued events. The model is the common state: clicks, keys and drags are judged by its
// edit, its history and its playhead time. Take folders lie under the test's own directory, which
// is how the save tests can break a project file on disk.
class EditorWindowTest : public EditorTest {
protected:
    // Qt needs its application object before the first widget is created.
    void SetUp() override { uiApp(); }
    // The window goes while the model and the app state it was built on still exist, and the pump
    // then runs what its end left queued.
    void TearDown() override {
        window.reset();
        pump();
    }

    ui::AppState::Services appServices() {
        return {qtLoop, settings, dir / "library", nullptr, {}, {}, {}};
    }

    // Opens `project` in a shown window of 1100 × 700 points.
    EditorWindow& show(Project::Ptr project, EditorWindow::Services s = {}) {
        // Showing comes after the build so that a test needing a step in between can call build()
        // itself.
        build(std::move(project), std::move(s));
        window->show();
        pump();
        return *window;
    }
    // The same window, neither shown nor given a turn of Qt's event loop.
    void build(Project::Ptr project, EditorWindow::Services s) {
        model = open(std::move(project));
        app = std::make_unique<ui::AppState>(appServices());
        // The fixture's clock replaces whatever a test put in its services, so run(seconds)
        // decides how much time passes in the window.
        s.clock = &clock;
        // The screen wraps the same model the window gets. It also takes the app off its home
        // screen, which the tests of the back button rely on.
        app->setScreen({std::make_shared<ui::ModelEditor>(model)});
        window = std::make_unique<EditorWindow>(*app, model, std::move(s));
        // A fixed size keeps pixel positions and the widths of drags comparable between runs.
        window->resize(1100, 700);
    }
    void pump() {
        // Qt's events and the fixture's own loop take turns, since work done in one can queue work
        // in the other. A single round could stop halfway through such a chain; five is a fixed
        // bound, not a wait for a condition.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            run();
        }
    }
    Project::Ptr take(Recording r = testRecording(), Edit e = {}) {
        // The folder name is fixed: the save tests reach into dir / "take" for project.json.
        return makeProject(dir / "take", std::move(r), std::move(e));
    }
    // A take of a short pattern movie, whose lower-left quarter is red.
    Project::Ptr patternTake(const std::string& name) {
        // Each name gets its own folder, so one test can make several of these takes.
        Recording r = testRecording(3);
        // 320 × 240 has the same 4:3 shape as the 640 × 480 frame presented over it later, so both
        // fill the same picture rectangle.
        r.pixelSize = {320, 240};
        auto project = makeProject(dir / name, r);
        writePatternMovie(dir / name / "screen.mov", MovieSpec{});
        return project;
    }
    // The colour in the middle of the lower-left quarter of the preview's picture.
    QColor pictureColour() {
        auto* preview = window->preview();
        const QRect picture = preview->pictureRect();
        // The grab covers the whole preview, so the picture's offset is added. A picture of 400 ×
        // 300 at (10, 20) is sampled at (110, 245).
        return preview->grab().toImage().pixelColor(picture.left() + picture.width() / 4,
                                                    picture.top() + picture.height() * 3 / 4);
    }
    // The result is null when the toolbar has no such button, and tests use that to prove an
    // action is not offered.
    QAbstractButton* button(const char* name) {
        return window->toolbar()->button(QString::fromLatin1(name));
    }

    // Members are destroyed in reverse order, so the loop and the settings handed to the app state
    // outlive it, and the window is the first to go.
    ui::QtMainLoop qtLoop;
    Settings settings{dir / "settings.json"};
    std::unique_ptr<ui::AppState> app;
    std::shared_ptr<EditorModel> model;
    std::unique_ptr<EditorWindow> window;
};

TEST_F(EditorWindowTest, ToolbarFollowsTheTakeAndItsHistory) {
    Recording r = testRecording(75.4);
    Edit e;
    // Gives zooms at 10–12, 20–22 and 30–32 seconds, which do not overlap, so the summary counts
    // three.
    for (double at : {10.0, 20.0, 30.0})
        e.zooms.push_back(Zoom{.start = at, .end = at + 2, .scale = 2});
    show(take(r, e));
    // 75.4 seconds reads as 1:15: one minute is 60, 15.4 remain and the fraction is dropped.
    EXPECT_EQ(window->toolbar()->summaryLine()->text(),
              QStringLiteral("1:15 · Zooms: 3 · Cuts: 0"));
    EXPECT_TRUE(button("Export"));
    EXPECT_TRUE(button("Title & chapters"));
    EXPECT_FALSE(button("Save Image"));
    widgetShot(*window, "editor-window-light");
    EXPECT_EQ(window->inspectorColumn()->width(), 340);
    button("Inspector")->click();
    EXPECT_FALSE(window->inspectorColumn()->isVisible());

    auto* undo = button("Undo");
    auto* redo = button("Redo");
    // The history starts with one entry, the edit as opened, so there is nothing to step back or
    // forward to.
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());

    // The aspect picker sits in the middle of the toolbar; the current aspect records nothing,
    // another exactly one step.
    auto* picker = window->toolbar()->aspectPicker();
    // The picker's centre is mapped into the toolbar's coordinates, as its own rectangle starts at
    // zero. Two pixels of tolerance absorb the rounding of halves.
    const QPoint middle = picker->mapTo(window->toolbar(), picker->rect().center());
    EXPECT_NEAR(middle.x(), window->toolbar()->width() / 2, 2);
    picker->segment(0)->click();
    pump();
    EXPECT_EQ(model->history().size(), 1u);
    picker->segment(2)->click();
    pump();
    EXPECT_EQ(model->edit().style.aspect, Aspect::square);
    EXPECT_EQ(model->history().size(), 2u);
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    widgetShot(*window, "editor-window-square");

    // Undo moves back through the history, and the picker has to follow the model although nobody
    // clicked its segment.
    undo->click();
    pump();
    EXPECT_EQ(model->edit().style.aspect, Aspect::wide);
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(redo->isEnabled());
    EXPECT_EQ(picker->current(), 0);
}

TEST_F(EditorWindowTest, AStillTakeCopiesAndSavesInsteadOfExporting) {
    Recording r = testRecording(1);
    r.still = true;
    show(take(r));
    // The names are looked up on the toolbar, so a missing button shows as null and is printed by
    // name.
    for (const char* name : {"Copy Text", "Copy Image", "Save Image"})
        EXPECT_TRUE(button(name)) << name;
    EXPECT_FALSE(button("Export"));
    EXPECT_FALSE(button("Title & chapters"));
    // Nor does the Take menu's Export… reach a sheet.
    model->setShowExport(true);
    pump();
    // After the events have run, the request must be withdrawn; a flag left set would claim an
    // open sheet for a still.
    EXPECT_FALSE(model->showExport());
}

TEST_F(EditorWindowTest, ExportOpensTheSheetWhileTheModelAsksForIt) {
    // QPointer turns null when the dialog is deleted, so the assertions below fail cleanly instead
    // of reading a dead object.
    QPointer<QDialog> sheet;
    EditorWindow::Services s;
    s.exportSheet = [&](const EditorWindow::Model&) -> QDialog* {
        sheet = new QDialog;
        return sheet;
    };
    show(take(), std::move(s));
    // Playback is started first so that the pause caused by opening the sheet can be seen.
    model->play();
    button("Export")->click();
    pump();
    EXPECT_FALSE(model->playing());
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(model->showExport());
    // Closing the sheet has to clear the model's flag, or the next request would be no change from
    // false to true.
    sheet->reject();
    pump();
    EXPECT_FALSE(model->showExport());

    // The Take menu's Export… asks the model directly: the same sheet comes up.
    model->setShowExport(true);
    pump();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    sheet->reject();
    pump();
}

TEST_F(EditorWindowTest, KeysActAtThePlayheadAndModifiedKeysPassOn) {
    show(take());
    window->setFocus();
    // The playhead is the input of the key command: at 5 seconds, Z must give a zoom that starts
    // at exactly 5.
    model->seek(5);
    pump();
    QTest::keyClick(window.get(), Qt::Key_Z);
    pump();
    ASSERT_EQ(model->edit().zooms.size(), 1u);
    EXPECT_DOUBLE_EQ(model->edit().zooms[0].start, 5);

    // Ctrl+S, Ctrl+X and Ctrl+A never split, cut or add.
    const std::size_t steps = model->history().size();
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::AltModifier);
    pump();
    EXPECT_EQ(model->history().size(), steps);

    // Delete removes the selected zoom; with nothing selected it records nothing.
    QTest::keyClick(window.get(), Qt::Key_Delete);
    pump();
    EXPECT_TRUE(model->edit().zooms.empty());
    const std::size_t afterDelete = model->history().size();
    QTest::keyClick(window.get(), Qt::Key_Delete);
    pump();
    EXPECT_EQ(model->history().size(), afterDelete);

    // One arrow press moves a second, so from 0.4 the result would be -0.6; the playhead must stop
    // at 0 instead.
    model->seek(0.4);
    pump();
    QTest::keyClick(window.get(), Qt::Key_Left);
    pump();
    EXPECT_DOUBLE_EQ(model->time(), 0);
    // A trim start this close to the beginning is no cut.
    QTest::keyClick(window.get(), '[');
    pump();
    EXPECT_TRUE(model->edit().cuts.empty());

    // A click on the timeline leaves the keyboard with the editor (no arrow-key scrolling).
    auto* canvas = window->findChild<ui::timeline::TimelineCanvas*>();
    ASSERT_TRUE(canvas);
    // The proxy hands focus meant for the canvas to the window. The viewport is a widget of its
    // own, so it must either refuse focus or pass it on in the same way.
    EXPECT_EQ(canvas->focusProxy(), window.get());
    EXPECT_TRUE(canvas->viewport()->focusPolicy() == Qt::NoFocus ||
                canvas->viewport()->focusProxy() == window.get());

    QTest::keyClick(window.get(), Qt::Key_Space);
    pump();
    EXPECT_TRUE(model->playing());
    // The button's accessible name tells the action it would do next, hence Pause while playing.
    EXPECT_EQ(window->transport()->playButton()->accessibleName(), QStringLiteral("Pause"));
    QTest::keyClick(window.get(), Qt::Key_Space);
    pump();
    EXPECT_FALSE(model->playing());
}

// The keys reach the editor wherever the keyboard is in it (a button of the inspector, its
// background), but a field that takes typing keeps them all, and a slider, spin box, list or
// pop-up keeps the arrows, Home and End it moves its value with.
TEST_F(EditorWindowTest, KeysActFromTheInspectorExceptWhereAControlUsesThem) {
    // The controls are created inside the inspector factory and then belong to the window's widget
    // tree, so the test keeps guarded pointers to them.
    QPointer<QScrollArea> scroll;
    QPointer<QSlider> slider;
    QPointer<QPushButton> button;
    QPointer<QLineEdit> field;
    QPointer<QSpinBox> number;
    QPointer<QComboBox> choice;
    QPointer<QListWidget> list;
    EditorWindow::Services s;
    s.inspector = [&](const EditorWindow::Model&) -> QWidget* {
        scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->addWidget(slider = new QSlider(Qt::Horizontal));
        column->addWidget(button = new QPushButton(QStringLiteral("Button")));
        column->addWidget(field = new QLineEdit);
        column->addWidget(number = new QSpinBox);
        column->addWidget(choice = new QComboBox);
        column->addWidget(list = new QListWidget);
        // The stretch takes up spare height below the controls, leaving background to click on
        // further down.
        column->addStretch(1);
        scroll->setWidget(body);
        slider->setRange(0, 100);
        slider->setValue(50);
        choice->addItems({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
        list->addItems({QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
        list->setCurrentRow(0);
        return scroll;
    };
    show(take(), s);
    // A widget gets keyboard focus only in an active window, so the test waits for activation
    // before it relies on setFocus.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    // A button passes every key on.
    model->seek(5);
    button->setFocus(Qt::MouseFocusReason);
    pump();
    QTest::keyClick(button, Qt::Key_Right);
    pump();
    EXPECT_DOUBLE_EQ(model->time(), 6);
    // Two steps back from 6 give 4, and the Z that follows adds its zoom without moving the
    // playhead.
    QTest::keyClick(button, Qt::Key_Left);
    QTest::keyClick(button, Qt::Key_Left);
    QTest::keyClick(button, Qt::Key_Z);
    pump();
    EXPECT_DOUBLE_EQ(model->time(), 4);
    EXPECT_EQ(model->edit().zooms.size(), 1u);
    // Takes the zoom back, because the loop below counts zooms from none.
    model->undo();
    QTest::keyClick(button, Qt::Key_End);
    pump();
    EXPECT_DOUBLE_EQ(model->time(), model->project().recording.duration);
    QTest::keyClick(button, Qt::Key_Home);
    pump();
    EXPECT_DOUBLE_EQ(model->time(), 0);

    // Controls that move a value keep the arrows and End.
    const struct {
        const char* name;
        QWidget* control;
        // Reads each control's value as a number, so one loop serves them all despite their
        // different getters.
        std::function<int()> value;
    } controls[] = {
        {"slider", slider, [&] { return slider->value(); }},
        {"spin box", number, [&] { return number->value(); }},
        {"pop-up", choice, [&] { return choice->currentIndex(); }},
        {"list", list, [&] { return list->currentRow(); }},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        model->seek(5);
        c.control->setFocus(Qt::MouseFocusReason);
        pump();
        // keyClick delivers to the widget it is given whether or not that has focus, so focus is
        // checked separately.
        ASSERT_EQ(QApplication::focusWidget(), c.control);
        const int before = c.value();
        // The mix leaves each control on a new value. The slider goes from 50 to 100 with End, the
        // spin box from 0 to 1 with Up, and the pop-up and the list from row 0 to 2 with End and
        // back to 1 with Up.
        for (int key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_End, Qt::Key_Up, Qt::Key_Right})
            QTest::keyClick(c.control, static_cast<Qt::Key>(key));
        pump();
        EXPECT_DOUBLE_EQ(model->time(), 5);
        EXPECT_NE(c.value(), before);
        QTest::keyClick(c.control, Qt::Key_Down);
        QTest::keyClick(c.control, Qt::Key_Home);
        pump();
        EXPECT_DOUBLE_EQ(model->time(), 5);
        // A control that takes typing (a spin box, a list's type-ahead) keeps its letters too.
        const bool typed = c.control->testAttribute(Qt::WA_InputMethodEnabled);
        QTest::keyClick(c.control, Qt::Key_Z);
        pump();
        // The zoom count tells who got the Z: none when the control kept the letter, one when it
        // passed through to the editor.
        EXPECT_EQ(model->edit().zooms.size(), typed ? 0u : 1u);
        // Only a control that let Z through has a zoom to take back; afterwards the next round
        // again starts with none.
        if (!typed) model->undo();
        pump();
    }

    // A click on the inspector's background gives the arrows back to the editor.
    slider->setFocus(Qt::MouseFocusReason);
    pump();
    model->seek(5);
    QWidget* background = scroll->widget();
    // A point near the bottom-left corner is clear of the column's controls, so the click lands on
    // the body itself.
    QTest::mouseClick(background, Qt::LeftButton, {}, QPoint(4, background->height() - 4));
    pump();
    ASSERT_NE(QApplication::focusWidget(), slider.data());
    // The key goes to whatever holds focus after the click, as a real press would; the test only
    // demands that it is no longer the slider.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    pump();
    EXPECT_DOUBLE_EQ(model->time(), 6);

    model->seek(5);
    for (QWidget* typed : {static_cast<QWidget*>(field), static_cast<QWidget*>(number)}) {
        SCOPED_TRACE(typed->metaObject()->className());
        typed->setFocus(Qt::MouseFocusReason);
        pump();
        // In the text field this types "zx", Left puts the cursor before the x, Delete removes it
        // and Space appends, leaving "z ". Each of these keys would otherwise be an editor
        // command, so the model must stay untouched.
        QTest::keyClicks(typed, QStringLiteral("zx"));
        QTest::keyClick(typed, Qt::Key_Left);
        QTest::keyClick(typed, Qt::Key_Delete);
        QTest::keyClick(typed, Qt::Key_Space);
        QTest::keyClick(typed, Qt::Key_Right);
        pump();
        EXPECT_DOUBLE_EQ(model->time(), 5);
        EXPECT_FALSE(model->playing());
        EXPECT_TRUE(model->edit().zooms.empty());
        EXPECT_TRUE(model->edit().cuts.empty());
    }
    EXPECT_EQ(field->text(), QStringLiteral("z "));
}

QAction* menuItem(QMenu* menu, const QString& title) {
    // Qt shows the part of an action's text after a tab as its shortcut. "Zoom" therefore matches
    // both "Zoom" and "Zoom\tZ", but not "Zoom In". Submenus are not searched, and no match gives
    // null.
    for (auto* a : menu->actions())
        if (a->text() == title || a->text().startsWith(title + QLatin1Char('\t'))) return a;
    return nullptr;
}

TEST_F(EditorWindowTest, TransportMenusFollowTheTakeAndTheTimeline) {
    int beeps = 0;
    EditorWindow::Services s;
    // Stands in for the file dialog and answers at once with a file that exists but holds no
    // audio, so the refusal has to come from reading it.
    s.transport.chooseSound = [this](std::function<void(std::optional<fs::path>)> chosen) {
        writeText(dir / "notes.txt", "not a sound");
        chosen(dir / "notes.txt");
    };
    s.transport.beep = [&] { ++beeps; };
    show(take(), std::move(s));
    auto* transport = window->transport();
    EXPECT_FALSE(menuItem(transport->addMenu(), QStringLiteral("Camera Scene")));
    ASSERT_TRUE(menuItem(transport->addMenu(), QStringLiteral("Zoom")));

    // Fit Timeline after magnifying brings the slider back to 1.
    transport->magnifier()->setValue(transport->magnifier()->maximum() / 2);
    pump();
    EXPECT_GT(transport->magnifier()->value(), transport->magnifier()->minimum());
    menuItem(transport->optionsMenu(), QStringLiteral("Fit Timeline"))->trigger();
    pump();
    EXPECT_EQ(transport->magnifier()->value(), transport->magnifier()->minimum());

    // A sound the model refuses is only a beep; the edit stays as it was.
    const Edit before = model->edit();
    menuItem(transport->addMenu(), QStringLiteral("Sound at Playhead…"))->trigger();
    // The refusal may come after the menu action returns, so the condition itself keeps turning
    // the fixture's loop until the beep is heard.
    ASSERT_TRUE(pumpUntil(
        [&] {
            run();
            return beeps == 1;
        },
        10));
    // Compares the whole edit, so a half-added sound would show as well.
    EXPECT_EQ(model->edit(), before);
}

TEST_F(EditorWindowTest, AFailedSaveKeepsTheEditorAndOffersToLeave) {
    auto project = take();
    show(project);
    auto home = [&] { return app->screen().isHome(); };
    // A directory in the file's place makes the save fail without changing any permissions.
    fs::remove(dir / "take/project.json");
    fs::create_directory(dir / "take/project.json");
    // Leaves an unsaved change, so that going back has something to write.
    model->commit([](Edit& e) { e.style.radius = 9; });

    window->back();
    pump();
    EXPECT_FALSE(home());
    // The save's failure is reported later than the call to back(), so the alert is awaited rather
    // than expected at once.
    ASSERT_TRUE(pumpUntil([&] { return window->saveAlert() != nullptr; }));
    widgetShot(*window->saveAlert(), "editor-save-alert");
    QAbstractButton* leave = nullptr;
    // The buttons are found by their text, which ties the test to the wording the user sees.
    for (auto* b : window->saveAlert()->buttons())
        if (b->text() == QStringLiteral("Leave Without Saving")) leave = b;
    ASSERT_TRUE(leave);
    leave->click();
    pump();
    EXPECT_TRUE(home());
    // Leaving without saving also drops the error, so it does not outlive the decision.
    EXPECT_FALSE(model->saveError());
}

TEST_F(EditorWindowTest, AFailedQuitShowsOneAlertNotTwo) {
    show(take());
    // The quit flow works on the same app state as the window, so both learn of one failed save
    // and only one may report it.
    ui::QuitFlow quit(*app);
    fs::remove(dir / "take/project.json");
    fs::create_directory(dir / "take/project.json");
    model->commit([](Edit& e) { e.style.radius = 9; });
    quit.requestQuit();
    pump();
    ASSERT_TRUE(quit.failureAlert());
    EXPECT_FALSE(window->saveAlert()) << "the quit path's alert already says why";
    // Closes the alert while the quit flow that raised it is still alive.
    quit.failureAlert()->reject();
    pump();
}

TEST_F(EditorWindowTest, RetryingASaveThatNowWorksLetsTheBackButtonLeave) {
    show(take());
    auto home = [&] { return app->screen().isHome(); };
    fs::remove(dir / "take/project.json");
    fs::create_directory(dir / "take/project.json");
    model->commit([](Edit& e) { e.style.radius = 9; });
    window->back();
    ASSERT_TRUE(pumpUntil([&] { return window->saveAlert() != nullptr; }));
    // Removing the empty directory frees the path, so the next write can succeed.
    fs::remove(dir / "take/project.json");
    for (auto* b : window->saveAlert()->buttons())
        if (b->text() == QStringLiteral("Retry")) b->click();
    pump();
    // Retry has written the edit, but it does not leave the editor by itself; the test goes back a
    // second time.
    EXPECT_FALSE(model->editsPending());
    window->back();
    pump();
    EXPECT_TRUE(home());
}

// Drags on the preview: a press at `from`, moves to each point, a release at the last.
void drag(QWidget* target, QPoint from, std::initializer_list<QPoint> path,
          const std::function<void()>& midway = {}) {
    QTest::mousePress(target, Qt::LeftButton, {}, from);
    int i = 0;
    for (QPoint p : path) {
        // The event names no button as changed but the left one as held, which makes it a drag
        // rather than a hover. The global position is worked out anew for each point, because a
        // handle can move with the drag.
        QMouseEvent move(QEvent::MouseMove, p, target->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                         {});
        QApplication::sendEvent(target, &move);
        // The callback runs once, after the first move, when the drag is under way and later moves
        // are still to come.
        if (++i == 1 && midway) midway();
    }
    // Reads the last point of the path, so the path must not be empty.
    QTest::mouseRelease(target, Qt::LeftButton, {}, *(path.end() - 1));
}

TEST_F(EditorWindowTest, AMaskResizedUpAndLeftPastItsCornerStaysPositiveInOneStep) {
    Edit e;
    Mask mask;
    mask.start = 0;
    mask.end = 5;
    // Position and size are fractions of the picture: the mask runs from 0.4 to 0.6 both ways.
    mask.rect = {{0.4, 0.4}, {0.2, 0.2}};
    e.masks.push_back(mask);
    show(take(testRecording(), e));
    // The overlay edits the selected item, so without a selection there would be no handle to
    // grab.
    model->setSelection(EditorSelection{TimelineLane::mask, mask.id});
    pump();
    auto* overlay = window->preview()->overlayEditor();
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->toHandle()->accessibleName(), QStringLiteral("Resize"));
    widgetShot(*window->preview(), "editor-mask-editor");
    const std::size_t steps = model->history().size();

    QWidget* handle = overlay->toHandle();
    const QPoint c = handle->rect().center();
    // Three quarters of the width is more than the 0.6 between the mask's far corner and the left
    // edge: 0.6 - 0.75 = -0.15, which has to be held at 0.
    const int far = overlay->width() * 3 / 4;
    drag(handle, c, {c + QPoint(-5, -5), c + QPoint(-far, -far)});
    pump();
    const Rect r = model->edit().masks[0].rect;
    EXPECT_GT(r.size.width, 0);
    EXPECT_GT(r.size.height, 0);
    EXPECT_GE(r.origin.x, 0);
    EXPECT_GE(r.origin.y, 0);
    EXPECT_LE(r.origin.x + r.size.width, 1 + 1e-9);
    EXPECT_NEAR(r.origin.x, 0, 1e-9); // dragged past the picture's left edge
    // However many moves a drag has, it must end up as a single undo step.
    EXPECT_EQ(model->history().size(), steps + 1);
}

TEST_F(EditorWindowTest, EveryButtonShowingOnlyItsSymbolIsNamedByATooltip) {
    Recording r = testRecording();
    for (bool still : {false, true}) {
        if (still) r.still = true;
        show(take(r));
        int iconOnly = 0;
        for (auto* b : window->findChildren<QToolButton*>()) {
            // Skips buttons that are hidden, have no icon, or show a text next to it. An empty
            // text counts as icon only whatever the style says.
            if (!b->isVisibleTo(window.get()) || b->icon().isNull() ||
                (b->toolButtonStyle() != Qt::ToolButtonIconOnly && !b->text().isEmpty()))
                continue;
            ++iconOnly;
            EXPECT_FALSE(b->toolTip().isEmpty()) << b->accessibleName().toStdString();
        }
        // Guards against an empty pass: if the filter matched nothing, the tooltip check would
        // never run.
        EXPECT_GT(iconOnly, 4) << still;
    }
}

TEST_F(EditorWindowTest, AnImportRunningIsShownOverThePreview) {
    show(take());
    ui::AutomationStatus* badge = window->statusBadge();
    EXPECT_TRUE(badge->isHidden());
    app->setImporting(true);
    pump();
    ASSERT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->text(), "Importing video…");
    // The preview's corner is mapped to the window so that the badge's geometry can be compared in
    // the same coordinates.
    const QRect preview(window->preview()->mapTo(window.get(), QPoint()),
                        window->preview()->size());
    EXPECT_TRUE(preview.contains(badge->geometry().center()));
    widgetShot(*window, "editor-importing");
    // An automation step says what it does instead, while it runs.
    app->setAutomating(std::string("Adding captions…"));
    // No pump comes before this check, so the text has to change within the setAutomating call.
    EXPECT_EQ(badge->text(), "Adding captions…");
    app->setAutomating(std::nullopt);
    app->setImporting(false);
    pump();
    EXPECT_TRUE(badge->isHidden());
}

TEST_F(EditorWindowTest, ThePreviewShowsTheTakesStillUntilItsFirstFrame) {
    // Allows for colours shifted by the movie's encoding; the green frame is painted directly and
    // can be compared exactly below.
    const auto isRed = [](const QColor& c) {
        return c.red() > 170 && c.green() < 70 && c.blue() < 70;
    };
    QImage frame(640, 480, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::green);
    // The still read through the take's folder shows until the first frame replaces it for
    // good; a still that arrives after the first frame never shows.
    for (const bool frameFirst : {false, true}) {
        SCOPED_TRACE(frameFirst ? "frame first" : "still first");
        const auto project = patternTake(frameFirst ? "frame first" : "still first");
        auto poster = ui::PreviewPoster::load(*project, 1280);
        ASSERT_TRUE(poster);
        EditorWindow::Services s;
        s.poster = poster;
        // Uses build() rather than show(), whose pump could deliver the still before the frame and
        // so spoil the frame-first round.
        build(project, std::move(s));
        // The still lands on the main loop, which has not run yet.
        if (frameFirst) window->preview()->present(frame);
        window->show();
        // Waits until the image is really there. In the frame-first round the green check would
        // otherwise prove nothing about a late still.
        ASSERT_TRUE(pumpUntil([&] { return !poster->image().isNull(); }));
        pump();
        if (!frameFirst) {
            EXPECT_TRUE(isRed(pictureColour())) << pictureColour().name().toStdString();
            widgetShot(*window->preview(), "editor-preview-poster");
            window->preview()->present(frame);
            pump();
        }
        EXPECT_EQ(pictureColour(), QColor(Qt::green));
        // The services were moved into build(), so a count of one means that only this test's own
        // pointer is left.
        EXPECT_EQ(poster.use_count(), 1) << "the preview let go of the still";
        window.reset();
        pump();
    }
}

TEST_F(EditorWindowTest, ATextCalloutsBoxCoversItsTextAfterARename) {
    Edit e;
    Annotation note;
    note.kind = AnnotationKind::text;
    note.start = 0;
    note.end = 5;
    // Both ends share one point, so the box gets its width from the text and not from a span
    // between them.
    note.from = note.to = {0.1, 0.3};
    note.text = "Hi";
    e.annotations.push_back(note);
    show(take(testRecording(), e));
    model->setSelection(EditorSelection{TimelineLane::annotation, note.id});
    pump();
    auto* overlay = window->preview()->overlayEditor();
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->form(), ui::overlay::Form::text);
    // Renamed to a text far wider than the least box: the box grows with it.
    model->commit([](Edit& edit) {
        edit.annotations[0].text = "A note much longer than the box it started in";
    });
    pump();
    const auto bubble = model->textCalloutRect();
    ASSERT_TRUE(bubble);
    const QPointF tail = overlay->tail();
    // The rectangle is in fractions of the overlay. One starting at 0.1 with width 0.5 on an
    // overlay 600 wide ends at 0.6 × 600 = 360.
    const double right = (bubble->origin.x + bubble->size.width) * overlay->width();
    ASSERT_GT(right - tail.x(), 200) << "the bubble is as wide as its text";
    widgetShot(*window->preview(), "editor-text-callout-renamed");
    // Grabbed near the end of its text, it moves.
    const QPoint grab(int(right) - 8, int(tail.y()) + 10);
    drag(overlay, grab, {grab + QPoint(5, 0), grab + QPoint(60, 0)});
    pump();
    // The margin of 0.001 above the starting 0.1 rules out a mere rounding difference.
    EXPECT_GT(model->edit().annotations[0].from.x, 0.1 + 1e-3);
}

TEST_F(EditorWindowTest, TheCameraBubbleDraggedPastTheEdgeStopsOnItInOneStep) {
    Recording r = testRecording();
    r.hasCamera = true;
    show(take(r));
    auto* bubble = window->preview()->cameraHandle();
    ASSERT_TRUE(bubble->isVisible());
    EXPECT_EQ(bubble->accessibleName(), QStringLiteral("Camera position"));
    const std::size_t steps = model->history().size();
    const QPoint c = bubble->rect().center();
    // The first short move starts the drag and the second goes far beyond the 1100 wide window, so
    // the spot must be held at the edge, which is 1.
    drag(bubble, c, {c + QPoint(20, 0), c + QPoint(3000, 0)});
    pump();
    // The spot is optional and is read on the next line, so the test stops here if the drag set
    // none.
    ASSERT_TRUE(model->edit().style.cam.spot);
    EXPECT_DOUBLE_EQ(model->edit().style.cam.spot->x, 1);
    EXPECT_EQ(model->history().size(), steps + 1);
}

TEST_F(EditorWindowTest, UndoDuringADragAbandonsIt) {
    Recording r = testRecording();
    r.hasCamera = true;
    show(take(r));
    model->commit([](Edit& e) { e.style.radius = 4; });
    pump();
    // The first history entry is the edit as opened, and undoing the radius change has to bring
    // exactly that back.
    const Edit before = model->history().front();
    auto* bubble = window->preview()->cameraHandle();
    const QPoint c = bubble->rect().center();
    // The undo comes after the first of three moves, so two moves and the release still reach a
    // drag that no longer counts.
    drag(bubble, c, {c + QPoint(30, 0), c + QPoint(60, 0), c + QPoint(90, 0)},
         [&] { model->undo(); });
    pump();
    EXPECT_EQ(model->edit(), before) << "no stale rewrite after the undo";
    // Index 0 of two entries means the radius step can still be redone; a commit from the release
    // would have disturbed that.
    EXPECT_EQ(model->historyIndex(), 0u);
    EXPECT_EQ(model->history().size(), 2u) << "no commit at the end of the drag";
}

TEST_F(EditorWindowTest, AClickPinsTheSelectedPinnedZoomElseTogglesPlayback) {
    Edit e;
    Zoom pinned{.start = 0, .end = 4, .scale = 2};
    pinned.pinned = Point{0.5, 0.5};
    // This zoom has no pin, so a click while it is selected has nothing to place and falls through
    // to playback.
    Zoom free{.start = 10, .end = 14, .scale = 2};
    e.zooms = {pinned, free};
    show(take(testRecording(), e));
    auto* preview = window->preview();
    const QRect picture = preview->pictureRect();

    model->setSelection(EditorSelection{TimelineLane::zoom, free.id});
    QTest::mouseClick(preview, Qt::LeftButton, {}, picture.center());
    pump();
    EXPECT_TRUE(model->playing());
    // Stops playback so that the check after the second click shows whether that click started it.
    model->pause();

    model->setSelection(EditorSelection{TimelineLane::zoom, pinned.id});
    QTest::mouseClick(preview, Qt::LeftButton, {},
                      picture.topLeft() + QPoint(picture.width() / 4, picture.height() / 4));
    pump();
    EXPECT_FALSE(model->playing());
    ASSERT_TRUE(model->edit().zooms[0].pinned);
    // The click was a quarter of the way across, so the pin must move left of 0.5. Only the
    // direction is checked, not the exact spot.
    EXPECT_LT(model->edit().zooms[0].pinned->x, 0.5);
}

TEST_F(EditorWindowTest, TheTitleCardPlaysOverThePictureAndGoes) {
    Edit e;
    e.intro = Card{"Welcome", "A short tour", 2};
    show(take(testRecording(), e));
    auto* card = window->preview()->cardOverlay();
    EXPECT_FALSE(card->isVisible());
    model->showCard(true);
    pump();
    ASSERT_TRUE(card->isVisible());
    EXPECT_EQ(card->accessibleName(), QStringLiteral("Title card"));
    // The card covers the picture alone, not the margins the preview may have around it.
    EXPECT_EQ(card->geometry(), window->preview()->pictureRect());
    widgetShot(*window->preview(), "editor-title-card");
    run(2.5); // the card's two seconds pass
    pump();
    EXPECT_FALSE(card->isVisible());
}

TEST_F(EditorWindowTest, ATakeCutAwayWholeShowsNoCardWhenItsFinishedVideoIsScrubbed) {
    Edit e;
    e.intro = Card{"Welcome", "A short tour", 2};
    e.style.outro = Card{"Thanks", "", 2};
    // The cut spans the whole 30 seconds, so no footage is left for an intro or outro to belong
    // to.
    e.cuts = {Cut{Uuid::random(), 0, 30}};
    show(take(testRecording(30), e));
    QSlider* slider = nullptr;
    // The slider is told apart from others in the window by its accessible name; if none matches,
    // the assertion below stops the test before it is used.
    for (QSlider* s : window->findChildren<QSlider*>())
        if (s->accessibleName() == QStringLiteral("Finished video playhead")) slider = s;
    ASSERT_TRUE(slider && slider->isVisible());
    // Tries the middle and a point three pixels short of the right end, where the outro would be
    // due if cards still played.
    for (const QPoint at : {QPoint(slider->width() / 2, slider->height() / 2),
                            QPoint(slider->width() - 3, slider->height() / 2)}) {
        QTest::mouseClick(slider, Qt::LeftButton, {}, at);
        pump();
        EXPECT_FALSE(window->preview()->cardOverlay()->isVisible());
    }
    EXPECT_FALSE(model->cardShow());
}

TEST_F(EditorWindowTest, DarkAppearanceShot) {
    // The theme belongs to the whole application, so the last line restores the light one for
    // later tests. The checks in this test do not abort it, so a failed one still reaches that
    // line.
    ui::Theme::apply(uiApp(), ui::Appearance::dark);
    Recording r = testRecording(75.4);
    r.hasCamera = true;
    Edit e;
    Annotation arrow;
    arrow.kind = AnnotationKind::arrow;
    arrow.start = 0;
    arrow.end = 5;
    arrow.from = {0.2, 0.3};
    arrow.to = {0.6, 0.7};
    e.annotations.push_back(arrow);
    show(take(r, e));
    model->setSelection(EditorSelection{TimelineLane::annotation, arrow.id});
    pump();
    auto* overlay = window->preview()->overlayEditor();
    EXPECT_EQ(overlay->form(), ui::overlay::Form::arrow);
    EXPECT_EQ(overlay->fromHandle()->accessibleName(), QStringLiteral("Arrow tail"));
    EXPECT_EQ(overlay->toHandle()->accessibleName(), QStringLiteral("Arrow head"));
    widgetShot(*window, "editor-window-dark");
    ui::Theme::apply(uiApp(), ui::Appearance::light);
}

} // namespace
} // namespace velmo::test
