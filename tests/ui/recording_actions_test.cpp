#include "capture/recorder_fixture.h"
#include "model/json.h"
#include "model/string_table.h"
#include "model/velmo_error.h"
#include "platform/capture/share_declined.h"
#include "platform/files/trash.h"
#include "support/scoped_env.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"
#include "ui/kit/string_tables.h"
#include "ui/recording/capture_setup.h"
#include "ui/recording/setup_views.h"
#include "ui/shell/app_state.h"
#include "ui/shell/recording_actions.h"
#include "ui_test_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace velmo::test {
namespace {

using Kind = Recorder::State::Kind;
using ui::AppState;
using ui::RecordingActions;

struct Controls final : ui::RecordingControls {
    explicit Controls(int& open) : open_(open) {}
    void show() override { ++open_; }
    void close() override { --open_; }
    int& open_;
};

// The QApplication exists before any widget of the fixture.
struct QtFirst {
    QtFirst() { uiApp(); }
};

class RecordingActionsTest : public RecorderTest, private QtFirst {
protected:
    RecordingActionsTest() {
        app = std::make_unique<AppState>(
            AppState::Services{loop, settings, dir / "library", recorder.get(), {}, {}, nullptr});
        app->setWindow(&window);
        window.show();
        RecordingActions::Services s;
        s.makeControls = [this](Recorder&, ui::RecordingControlCalls given) {
            calls = given;
            ++controlsMade;
            return std::make_unique<Controls>(controlsOpen);
        };
        s.open = [this](const Project::Ptr& take) { opened.push_back(take); };
        s.stillTake = [this](const ImageBuffer&, const std::optional<Insets>&,
                             const Style&) -> Project::Ptr {
            if (stillError) std::rethrow_exception(stillError);
            return nullptr;
        };
        s.automation = [this] { return automation; };
        s.trash = [this](const std::filesystem::path& folder) { return trash(folder); };
        s.automate = [this](Project&, const Automation&,
                            const RecordingActions::Services::Status& status) {
            status("Applying look");
            return editProblems;
        };
        s.publish = [this](const Project& take, const Automation&,
                           const RecordingActions::Services::Status&, const Flag&) {
            if (publishReads) publishReads(take);
            return publishProblems;
        };
        actions = std::make_unique<RecordingActions>(*app, *recorder, std::move(s));
    }
    ~RecordingActionsTest() override {
        // A discard's move to the Trash answers through the loop: let it end first.
        loop.runUntil([this] { return loop.settled(); });
        // Sheets left open ask the actions as they close.
        windowHolder.reset();
        actions.reset();
        app.reset();
    }

    // Runs the fake loop until the predicate holds, delivering the first frame on the way.
    bool until(const std::function<bool()>& done) {
        return loop.runUntil([&] {
            if (screen.lastStream() && streamStarted() && recorder->state().is(Kind::preparing))
                deliverFrame();
            return done();
        });
    }
    static RecordOptions noCountdown() { return displayOptions(false); }

    std::unique_ptr<QWidget> windowHolder = std::make_unique<QWidget>();
    QWidget& window = *windowHolder;
    std::unique_ptr<AppState> app;
    std::unique_ptr<RecordingActions> actions;
    ui::RecordingControlCalls calls;
    int controlsMade = 0, controlsOpen = 0;
    std::vector<Project::Ptr> opened;
    std::exception_ptr stillError;
    Automation automation;
    std::vector<std::string> editProblems, publishProblems;
    std::function<void(const Project&)> publishReads; // on the worker
    // The desktop's Trash; by default one that takes everything away.
    std::function<TrashResult(const std::filesystem::path&)> trash =
        [](const std::filesystem::path& folder) {
            std::filesystem::remove_all(folder);
            return TrashResult{TrashResult::Kind::moved, {}, {}};
        };
};

TEST_F(RecordingActionsTest, RecordThenStopOpensTheNewTake) {
    app->setShowCapture(true);
    app->setError("old");
    actions->record(noCountdown());
    EXPECT_EQ(app->error(), std::nullopt);
    EXPECT_EQ(RecordOptions::last(settings), noCountdown());
    ASSERT_TRUE(until([&] { return recorder->state().is(Kind::recording); }));
    EXPECT_FALSE(app->showCapture());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(controlsOpen, 1);

    actions->recordingShortcut(1);
    EXPECT_TRUE(recorder->state().is(Kind::paused));
    actions->recordingShortcut(1);
    EXPECT_TRUE(recorder->state().is(Kind::recording));
    wait(2);
    actions->recordingShortcut(2);
    // The shortcut ignores a second stop while the first saves.
    actions->recordingShortcut(2);
    ASSERT_TRUE(until([&] { return !opened.empty(); }));
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(app->error(), std::nullopt);
    EXPECT_EQ(controlsOpen, 0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(app->projects().size(), 1u);
}

// A take that lacks something it was asked for (here the camera's movie) is still a good take:
// what it lacks is told as a notice, not as an error.
TEST_F(RecordingActionsTest, WhatASavedTakeLacksIsANoticeNotAnError) {
    auto options = noCountdown();
    options.camera = true;
    actions->record(options);
    ASSERT_TRUE(until([&] { return recorder->state().is(Kind::recording); }));
    wait(1);
    actions->recordingShortcut(2);
    ASSERT_TRUE(until([&] { return !opened.empty(); }));
    EXPECT_EQ(app->error(), std::nullopt);
    EXPECT_EQ(app->notice(), "The camera didn't record, so this take has the screen only.");
    EXPECT_EQ(app->noticeTitle(), "Recording saved");
}

TEST_F(RecordingActionsTest, StopOrDiscardDuringTheCountdownCallsTheTakeOff) {
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"stop shortcut", [&] { actions->recordingShortcut(2); }},
        {"panel stop", [&] { calls.stop(); }},
        {"panel discard", [&] { calls.discard(); }},
    };
    for (const auto& [name, press] : ways) {
        SCOPED_TRACE(name);
        actions->record(displayOptions(true));
        ASSERT_TRUE(until([&] { return recorder->state().is(Kind::countdown); }));
        press();
        ASSERT_TRUE(loop.runUntil([&] { return recorder->state().is(Kind::idle); }));
        loop.runFor(5); // past the end of the countdown: nothing starts
        EXPECT_TRUE(recorder->state().is(Kind::idle));
        EXPECT_EQ(controlsOpen, 0);
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(loop.runUntil([&] { return takeFolders().empty(); }));
        EXPECT_TRUE(opened.empty());
        EXPECT_EQ(app->error(), std::nullopt);
    }
}

TEST_F(RecordingActionsTest, AStartWhileTheLastTakeIsSavedRunsOnceItIsSaved) {
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"start shortcut", [&] { actions->recordingShortcut(0); }},
        {"record", [&] { actions->record(noCountdown()); }},
    };
    for (const auto& [name, press] : ways) {
        SCOPED_TRACE(name);
        opened.clear();
        actions->record(noCountdown());
        ASSERT_TRUE(until([&] { return recorder->state().is(Kind::recording); }));
        wait(1);
        actions->recordingShortcut(2);
        ASSERT_TRUE(recorder->state().is(Kind::finishing));
        press();
        ASSERT_TRUE(
            until([&] { return !opened.empty() && recorder->state().is(Kind::recording); }));
        EXPECT_EQ(opened.size(), 1u);
        EXPECT_EQ(controlsOpen, 1);
        run(recorder->discard(false));
        actions->discardRecording();
        ASSERT_TRUE(loop.runUntil([&] { return controlsOpen == 0; }));
    }
    // A stop right after that start calls it off: the saved take opens and nothing follows.
    opened.clear();
    const auto before = takeFolders().size();
    actions->record(noCountdown());
    ASSERT_TRUE(until([&] { return recorder->state().is(Kind::recording); }));
    actions->recordingShortcut(2);
    actions->recordingShortcut(0);
    actions->recordingShortcut(2);
    ASSERT_TRUE(until([&] { return !opened.empty(); }));
    loop.runFor(5);
    EXPECT_TRUE(recorder->state().is(Kind::idle));
    EXPECT_EQ(takeFolders().size(), before + 1);
}

// A link's start and stop hear how they ended: the start once the take records, its preparation
// fails or a stop calls it off; the stop once the take is saved, or its save failed.
TEST_F(RecordingActionsTest, AStartAndAStopTellHowTheyEnded) {
    using Heard = std::vector<std::optional<std::string>>;
    Heard started, stopped;
    const auto start = [&] {
        return actions->start([&](const std::optional<std::string>& f) { started.push_back(f); });
    };
    const auto stop = [&] {
        actions->stop([&](const std::optional<std::string>& f) { stopped.push_back(f); });
    };
    // Without a last recording the start ends with the sheet open; idle, a stop did nothing,
    // which its sender hears.
    EXPECT_FALSE(start());
    EXPECT_EQ(started, Heard{std::nullopt});
    EXPECT_TRUE(app->showCapture());
    stop();
    EXPECT_EQ(stopped, Heard{"Not recording."});
    app->setShowCapture(false);

    noCountdown().storeAsLast(settings);
    screen.startError = std::make_exception_ptr(VelmoError("The screen can't be recorded."));
    started.clear();
    EXPECT_FALSE(start());
    EXPECT_TRUE(started.empty()) << "told before the preparation ended";
    ASSERT_TRUE(loop.runUntil([&] { return !started.empty(); }));
    EXPECT_EQ(started, Heard{"The screen can't be recorded."});

    screen.startError = nullptr;
    started.clear();
    start();
    ASSERT_TRUE(until([&] { return !started.empty(); }));
    EXPECT_EQ(started, Heard{std::nullopt});
    EXPECT_TRUE(recorder->state().is(Kind::recording));
    wait(1);
    stopped.clear();
    stop();
    ASSERT_TRUE(until([&] { return !stopped.empty(); }));
    EXPECT_EQ(stopped, Heard{std::nullopt});
    EXPECT_EQ(opened.size(), 1u) << "told once the take was saved";

    // A save that fails: something else holds the document's name.
    started.clear();
    start();
    ASSERT_TRUE(until([&] { return !started.empty(); }));
    // The take being recorded: the one without a document yet.
    std::filesystem::path take;
    for (const auto& folder : takeFolders())
        if (!std::filesystem::exists(folder / "project.json")) take = folder;
    ASSERT_FALSE(take.empty());
    std::filesystem::create_directory(take / "project.json");
    wait(1);
    stopped.clear();
    stop();
    ASSERT_TRUE(until([&] { return !stopped.empty(); }));
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_TRUE(stopped[0]);
    EXPECT_EQ(stopped[0], app->error());

    // A stop during the countdown calls the start off, and is itself done.
    displayOptions(true).storeAsLast(settings);
    started.clear();
    stopped.clear();
    start();
    ASSERT_TRUE(until([&] { return recorder->state().is(Kind::countdown); }));
    stop();
    ASSERT_TRUE(loop.runUntil([&] { return !started.empty() && !stopped.empty(); }));
    EXPECT_EQ(started, Heard{"The recording was called off before it began."});
    EXPECT_EQ(stopped, Heard{std::nullopt});
}

// The application quits while a start is prepared or counts down: the start is called off, its
// take folder goes, and whoever waits for it hears that the application quit; the quit goes on
// once nothing of it is left, at once when no start is under way.
TEST_F(RecordingActionsTest, AQuitCallsOffAStartNotYetRecording) {
    using Heard = std::vector<std::optional<std::string>>;
    for (bool countdown : {false, true}) {
        SCOPED_TRACE(countdown ? "counting down" : "preparing");
        displayOptions(countdown).storeAsLast(settings);
        Heard started;
        actions->start([&](const std::optional<std::string>& f) { started.push_back(f); });
        if (countdown)
            ASSERT_TRUE(until([&] { return recorder->state().is(Kind::countdown); }));
        else
            // The capture never delivers a frame.
            ASSERT_TRUE(loop.runUntil([&] { return streamStarted(); }));
        ASSERT_EQ(takeFolders().size(), 1u);
        bool ended = false;
        actions->callOffStart([&] { ended = true; });
        ASSERT_TRUE(loop.runUntil([&] { return ended; }));
        EXPECT_TRUE(takeFolders().empty()) << "gone before the quit goes on";
        EXPECT_EQ(started, Heard{"The recording was called off because Brisora Recorder quit."});
        EXPECT_TRUE(recorder->state().is(Kind::idle));
        loop.runFor(5);
        EXPECT_EQ(started.size(), 1u) << "told once";
    }
    bool ended = false;
    actions->callOffStart([&] { ended = true; });
    EXPECT_TRUE(ended);
}

TEST_F(RecordingActionsTest, StopWhenNothingRecordsSaysSo) {
    actions->record(noCountdown());
    ASSERT_TRUE(until([&] { return recorder->state().is(Kind::recording); }));
    // A second stop while the first saves: the take still opens, and the refusal shows.
    actions->stopRecording();
    actions->stopRecording();
    ASSERT_TRUE(until([&] { return !opened.empty(); }));
    EXPECT_EQ(app->error(), "Not recording.");
    EXPECT_EQ(controlsOpen, 0);
    // Idle: the window comes back with the message.
    app->setError(std::nullopt);
    window.hide();
    actions->stopRecording();
    ASSERT_TRUE(until([&] { return app->error().has_value(); }));
    EXPECT_EQ(app->error(), "Not recording.");
    EXPECT_TRUE(window.isVisible());
}

TEST_F(RecordingActionsTest, ShortcutsDoNothingInTheWrongState) {
    // Pause while idle, stop while idle, restart before any recording.
    actions->recordingShortcut(1);
    actions->recordingShortcut(2);
    actions->restartRecording();
    actions->recordingShortcut(9);
    loop.runFor(1);
    EXPECT_TRUE(recorder->state().is(Kind::idle));
    EXPECT_EQ(controlsMade, 0);

    // Start without saved options opens the sheet over the library.
    auto editor = std::make_shared<FakeEditor>();
    app->setScreen({editor});
    window.hide();
    actions->recordingShortcut(0);
    EXPECT_TRUE(app->showCapture());
    EXPECT_TRUE(app->screen().isHome());
    EXPECT_TRUE(window.isVisible());

    // An editor that can't save keeps the sheet closed.
    app->setShowCapture(false);
    editor->saves = false;
    app->setScreen({editor});
    actions->recordingShortcut(0);
    EXPECT_FALSE(app->showCapture());

    // Start while preparing: nothing. Stop while preparing: the take is called off, nothing is
    // kept and the next start records.
    noCountdown().storeAsLast(settings);
    actions->recordingShortcut(0);
    ASSERT_TRUE(loop.runUntil([&] { return streamStarted(); }));
    actions->recordingShortcut(0);
    EXPECT_EQ(screen.streamsMade(), 1);
    actions->recordingShortcut(2);
    EXPECT_TRUE(recorder->state().is(Kind::idle));
    ASSERT_TRUE(loop.runUntil([&] { return screen.streamsStopped() == 1; }));
    loop.runFor(5);
    EXPECT_TRUE(recorder->state().is(Kind::idle));
    EXPECT_TRUE(takeFolders().empty());
    EXPECT_EQ(controlsMade, 0);
    EXPECT_EQ(app->error(), std::nullopt);
    actions->recordingShortcut(0);
    ASSERT_TRUE(until([&] { return recorder->state().is(Kind::recording); }));
    EXPECT_EQ(screen.streamsMade(), 2);
    EXPECT_EQ(controlsMade, 1);
}

// The start shortcut for a saved area whose display is gone records the same area on the
// primary display when it fits there, else opens the sheet saying why.
TEST_F(RecordingActionsTest, TheStartShortcutForAnAreaOnAGoneDisplay) {
    const Size primary = screen.contentValue.displays.at(0).frame.size;
    RecordOptions fits = noCountdown();
    fits.source = RecordOptions::Source::area(9, {{0, 0}, {primary.width / 2, primary.height / 2}});
    fits.storeAsLast(settings);
    actions->recordingShortcut(0);
    ASSERT_TRUE(until([&] { return recorder->state().is(Kind::recording); }));
    EXPECT_EQ(screen.lastStream()->filter.id, screen.contentValue.displays.at(0).id);
    EXPECT_FALSE(app->showCapture());
    actions->discardRecording();
    ASSERT_TRUE(
        loop.runUntil([&] { return recorder->state().is(Kind::idle) && takeFolders().empty(); }));

    RecordOptions larger = noCountdown();
    larger.source = RecordOptions::Source::area(9, {{0, 0}, {primary.width + 100, primary.height}});
    larger.storeAsLast(settings);
    actions->recordingShortcut(0);
    ASSERT_TRUE(loop.runUntil([&] { return app->showCapture(); }));
    EXPECT_EQ(app->error(), "The display of that area is gone, and the area doesn't fit on the "
                            "main display. Choose what to record.");
    EXPECT_TRUE(app->screen().isHome());
    EXPECT_TRUE(recorder->state().is(Kind::idle));
    EXPECT_TRUE(takeFolders().empty());
}

TEST_F(RecordingActionsTest, CancelWhilePreparingReturnsToTheSheet) {
    app->setShowCapture(true);
    actions->record(noCountdown());
    // The capture never delivers a frame.
    ASSERT_TRUE(loop.runUntil([&] { return streamStarted(); }));
    EXPECT_TRUE(recorder->state().is(Kind::preparing));
    actions->cancelPreparation();
    EXPECT_TRUE(recorder->state().is(Kind::idle));
    EXPECT_TRUE(recorder->cancelled());
    loop.runFor(5);
    EXPECT_TRUE(app->showCapture());
    EXPECT_EQ(app->error(), std::nullopt);
    EXPECT_EQ(controlsMade, 0);
    EXPECT_TRUE(takeFolders().empty());
}

TEST_F(RecordingActionsTest, FailuresComeBackToTheWindow) {
    // Preparation: the sheet stays and shows the engine's text.
    app->setShowCapture(true);
    screen.startError = std::make_exception_ptr(VelmoError("The screen can't be recorded."));
    actions->record(noCountdown());
    ASSERT_TRUE(loop.runUntil([&] { return app->error().has_value(); }));
    EXPECT_EQ(*app->error(), "The screen can't be recorded.");
    EXPECT_TRUE(app->showCapture());
    EXPECT_EQ(controlsMade, 0);

    // A capture failure while recording closes the controls and brings the window back.
    screen.startError = nullptr;
    actions->record(noCountdown());
    ASSERT_TRUE(until([&] { return recorder->state().is(Kind::recording); }));
    screen.lastStream()->failWith(std::make_exception_ptr(VelmoError("The display went away.")));
    ASSERT_TRUE(loop.runUntil([&] { return controlsOpen == 0; }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(app->error(), "The display went away. What was recorded until then was saved.");
    // The take it kept is in the library at once.
    EXPECT_EQ(app->projects().size(), 1u);

    // A still take that fails: the sheet stays open, nothing added, windows back.
    app->setShowCapture(true);
    stillError = std::make_exception_ptr(VelmoError("Couldn't save the screenshot."));
    actions->screenshot(RecordOptions::Source::display(1));
    ASSERT_TRUE(until([&] { return app->error().has_value() || !screen.lastStream(); }));
    ASSERT_TRUE(loop.runUntil([&] {
        if (screen.lastStream() && streamStarted()) deliverFrame();
        return app->error() == std::optional<std::string>("Couldn't save the screenshot.");
    }));
    EXPECT_TRUE(app->showCapture());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(opened.empty());
}

TEST_F(RecordingActionsTest, AutomationProblemsAreListedAfterTheTakeOpens) {
    automation.enabled = true;
    editProblems = {"There's no look called “Gone”."};
    publishProblems = {"The script ended with status 1."};
    actions->record(noCountdown());
    ASSERT_TRUE(until([&] { return recorder->state().is(Kind::recording); }));
    wait(1);
    actions->stop({});
    ASSERT_TRUE(loop.runUntil([&] { return app->error().has_value(); }));
    EXPECT_EQ(*app->error(), "There's no look called “Gone”.\nThe script ended with status 1.");
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(app->automating(), std::nullopt);
}

TEST_F(RecordingActionsTest, PublishReadsACopyWhileTheEditorChangesTheOpenTake) {
    automation.enabled = true;
    std::atomic<bool> changed{false}, started{false};
    std::atomic<const Project*> read{nullptr};
    std::atomic<double> radius{-1};
    publishReads = [&](const Project& take) {
        read = &take;
        started = true;
        // Reads on, as an export does, until the editor has changed its edit.
        while (!changed)
            radius = take.edit().style.radius;
    };
    actions->record(noCountdown());
    ASSERT_TRUE(until([&] { return recorder->state().is(Kind::recording); }));
    wait(1);
    actions->stop({});
    ASSERT_TRUE(loop.runUntil([&] { return !opened.empty() && started; }));
    const double before = opened[0]->edit().style.radius;
    Edit edit = opened[0]->edit();
    edit.style.radius = before + 7;
    opened[0]->setEdit(edit); // the editor, on the main thread
    changed = true;
    ASSERT_TRUE(loop.runUntil([&] { return !app->automating().has_value(); }));
    EXPECT_NE(read.load(), opened[0].get());
    EXPECT_EQ(radius.load(), before);
}

TEST_F(RecordingActionsTest, DiscardMovesTheTakeToTheTrash) {
    TempDir data;
    ScopedEnv env({"XDG_DATA_HOME=" + data.path().string()});
    trash = [](const std::filesystem::path& folder) { return moveToTrash(folder); };
    actions->record(noCountdown());
    ASSERT_TRUE(until([&] { return recorder->state().is(Kind::recording); }));
    wait(1);
    const auto folder = recorder->folder();
    ASSERT_TRUE(folder);
    const auto name = folder->filename().string();
    calls.discard();
    ASSERT_TRUE(until([&] {
        return controlsOpen == 0 && recorder->state().is(Kind::idle) &&
               !std::filesystem::exists(*folder);
    }));
    EXPECT_TRUE(std::filesystem::exists(data.path() / "Trash" / "files" / name / "screen.mov"));
    const auto info = readText(data.path() / "Trash" / "info" / (name + ".trashinfo"));
    EXPECT_NE(info.find("Path="), std::string::npos) << info;
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(opened.empty());

    // A Trash that can't take it: the recording stays where it is, and the user hears why.
    trash = [](const std::filesystem::path&) {
        return TrashResult{TrashResult::Kind::refused, {}, "The Trash is full."};
    };
    actions->record(noCountdown());
    ASSERT_TRUE(until([&] { return recorder->state().is(Kind::recording); }));
    wait(1);
    const auto second = recorder->folder();
    ASSERT_TRUE(second);
    calls.discard();
    ASSERT_TRUE(until([&] { return controlsOpen == 0 && app->error().has_value(); }));
    EXPECT_TRUE(recorder->state().is(Kind::idle));
    EXPECT_TRUE(std::filesystem::exists(*second / "screen.mov"));
    EXPECT_NE(app->error()->find("The Trash is full."), std::string::npos) << *app->error();
    EXPECT_NE(app->error()->find(second->string()), std::string::npos) << *app->error();
}

TEST_F(RecordingActionsTest, RestartRecordsAgainWithTheSameOptions) {
    actions->record(noCountdown());
    ASSERT_TRUE(until([&] { return recorder->state().is(Kind::recording); }));
    calls.restart();
    ASSERT_TRUE(loop.runUntil([&] { return controlsMade == 2 || screen.streamsMade() == 2; }));
    ASSERT_TRUE(until([&] { return recorder->state().is(Kind::recording) && controlsMade == 2; }));
    EXPECT_EQ(controlsOpen, 1);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(takeFolders().size(), 1u);
    calls.discard();
    ASSERT_TRUE(loop.runUntil([&] { return controlsOpen == 0 && takeFolders().empty(); }));
    EXPECT_TRUE(recorder->state().is(Kind::idle));
    EXPECT_TRUE(window.isVisible());
}

TEST_F(RecordingActionsTest, PermissionsOpenAfterTheDelay) {
    actions->openPermissions();
    loop.runFor(0.3);
    EXPECT_FALSE(app->showPermissions());
    loop.runFor(0.2);
    EXPECT_TRUE(app->showPermissions());
}

// The sheet over the fake recorder: its preparing look, Escape while preparing, and its shots.
class CaptureSetupTest : public RecordingActionsTest {
protected:
    // The sheet's preview stills run on workers: let them end while the sheet and recorder
    // they answer still exist.
    ~CaptureSetupTest() override {
        loop.runUntil([this] { return loop.settled(); });
    }
    ui::CaptureSetup* openSheet(std::optional<std::int64_t> free = std::nullopt) {
        ui::CaptureSetup::Services s;
        s.freeSpace = [free] { return free; };
        auto* sheet = new ui::CaptureSetup(*app, *actions, std::move(s), &window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->show();
        return sheet;
    }
};

TEST_F(CaptureSetupTest, EscapeWhilePreparingCancelsAndKeepsTheSheet) {
    app->setShowCapture(true);
    auto* sheet = openSheet();
    QPointer<ui::CaptureSetup> alive = sheet;
    EXPECT_EQ(sheet->recordButton()->text(), "Record");
    EXPECT_TRUE(sheet->recordButton()->isEnabled());
    sheet->recordButton()->click();
    // The capture never delivers a frame: the sheet shows the preparing look.
    ASSERT_TRUE(loop.runUntil([&] { return streamStarted(); }));
    EXPECT_EQ(sheet->recordButton()->text(), "Preparing…");
    EXPECT_FALSE(sheet->recordButton()->isEnabled());
    EXPECT_FALSE(sheet->screenshotButton()->isEnabled());
    EXPECT_EQ(sheet->cancelButton()->text(), "Cancel setup");
    widgetShot(*sheet, "capture-setup-preparing");
    sheet->reject(); // Escape
    loop.runFor(5);
    ASSERT_TRUE(alive);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->recordButton()->text(), "Record");
    EXPECT_EQ(sheet->cancelButton()->text(), "Cancel");
    EXPECT_TRUE(sheet->recordButton()->isEnabled());
    EXPECT_TRUE(takeFolders().empty());
    EXPECT_EQ(app->error(), std::nullopt);
    // Not preparing: Escape closes it.
    sheet->reject();
    QCoreApplication::processEvents();
    EXPECT_FALSE(alive && alive->isVisible());
}

TEST_F(CaptureSetupTest, AreaRowAndMessagesFollowTheSettings) {
    settings.set("velmo.mode", "area");
    auto* sheet = openSheet(1'000'000'000);
    EXPECT_EQ(sheet->areaLabel()->text(), "No area chosen yet");
    EXPECT_EQ(sheet->areaButton()->text(), "Choose &Area…");
    EXPECT_FALSE(sheet->recordButton()->isEnabled());
    auto messages = sheet->messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Less than 2 GB of disk space is left. A long recording may not fit.");
    sheet->close();

    settings.set("velmo.area", "1,10.0,20.0,1280.9,720.0");
    app->setError("The display went away.");
    sheet = openSheet();
    EXPECT_EQ(sheet->areaLabel()->text(), QString::fromUtf8("1280 × 720 on ") +
                                              QString::fromStdString(recorder->displays()[0].name));
    EXPECT_EQ(sheet->areaButton()->text(), "Change &Area…");
    EXPECT_TRUE(sheet->recordButton()->isEnabled());
    EXPECT_EQ(sheet->messages(), std::vector<std::string>{"The display went away."});
    for (auto appearance : {ui::Appearance::light, ui::Appearance::dark}) {
        ui::Theme::apply(uiApp(), appearance);
        auto* shown = openSheet(1'000'000'000);
        shown->adjustSize();
        widgetShot(*shown, appearance == ui::Appearance::dark ? "capture-setup-area-dark"
                                                              : "capture-setup-area-light");
        shown->close();
    }
    ui::Theme::apply(uiApp(), ui::Appearance::light);
}

// The sheet's symbols, drawn once, follow a switch between light and dark while it is open: the
// mode and Notes buttons' icons and the input rows' symbols stand out from the sheet in both.
TEST_F(CaptureSetupTest, ItsSymbolsFollowALiveSwitchBetweenLightAndDark) {
    ui::Theme::apply(uiApp(), ui::Appearance::light);
    auto* sheet = openSheet();
    // The colour a symbol is drawn in: its most opaque pixel.
    auto drawnIn = [](const QImage& picture) {
        QColor strongest(Qt::transparent);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (picture.pixelColor(x, y).alpha() > strongest.alpha())
                    strongest = picture.pixelColor(x, y);
        strongest.setAlpha(255);
        return strongest;
    };
    for (auto appearance : {ui::Appearance::dark, ui::Appearance::light}) {
        SCOPED_TRACE(appearance == ui::Appearance::dark ? "dark" : "light");
        ui::Theme::apply(uiApp(), appearance);
        QCoreApplication::processEvents();
        const QColor ground = ui::Theme::panel();
        std::vector<QString> shown;
        for (auto* button : sheet->findChildren<QAbstractButton*>()) {
            const QString name = button->text().remove(QLatin1Char('&'));
            if (!QStringList{"Display", "Window", "Area", "Camera", "Notes"}.contains(name))
                continue;
            shown.push_back(name);
            const QImage picture = button->icon().pixmap(button->iconSize()).toImage();
            EXPECT_GE(contrast(drawnIn(picture), ground), 3) << name.toStdString();
        }
        EXPECT_EQ(shown.size(), 5u);
        // Symbol-sized pictures only: the camera's picture is no symbol.
        for (auto* label : sheet->findChildren<QLabel*>()) {
            if (label->isVisible() && !label->pixmap().isNull() &&
                label->pixmap().deviceIndependentSize().width() <= 24) {
                EXPECT_GE(contrast(drawnIn(label->pixmap().toImage()), ground), 3);
            }
        }
        widgetShot(*sheet, appearance == ui::Appearance::dark ? "capture-setup-switched-dark"
                                                              : "capture-setup-switched-light");
    }
    sheet->close();
}

TEST_F(CaptureSetupTest, TheMicrophoneChannelsSpeakTheInterfaceLanguage) {
    installStringTable(*ui::loadStringTable("de"));
    auto* sheet = openSheet();
    QComboBox* channels = nullptr;
    for (auto* box : sheet->findChildren<QComboBox*>())
        if (box->accessibleName() == "Kanal") channels = box;
    installStringTable({});
    ASSERT_TRUE(channels);
    QStringList shown;
    for (int i = 0; i < channels->count(); ++i)
        shown << channels->itemText(i);
    EXPECT_EQ(shown.join(" | ").toStdString(), "Wie aufgenommen | Mono (beide Kanäle) | "
                                               "Mono (linker Kanal) | Mono (rechter Kanal)");
    sheet->close();
}

// On a screen lower than the sheet (a large scale factor), the choices scroll and the buttons
// stay on screen; on a tall one nothing scrolls.
TEST_F(CaptureSetupTest, OnALowScreenTheChoicesScrollAndTheButtonsStayInReach) {
    settings.set("velmo.mode", "area");
    app->setError("The display went away.");
    auto* sheet = openSheet(1'000'000'000);
    QCoreApplication::processEvents();
    ASSERT_NE(sheet->screen(), nullptr);
    EXPECT_LE(sheet->height(), sheet->screen()->availableGeometry().height());
    for (QPushButton* b :
         {sheet->cancelButton(), sheet->screenshotButton(), sheet->recordButton()}) {
        EXPECT_TRUE(b->isVisible());
        EXPECT_TRUE(sheet->rect().contains(QRect(b->mapTo(sheet, QPoint(0, 0)), b->size())))
            << b->text().toStdString();
    }
    auto* scroll = sheet->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    const bool fits = scroll->widget()->height() <= scroll->viewport()->height();
    EXPECT_NE(fits, scroll->verticalScrollBar()->isVisible());
    widgetShot(*sheet, "capture-setup-low-screen");
    sheet->close();
}

// A failed Record on a screen lower than the sheet: its reason scrolls into view, and goes once
// the microphone it names is switched off.
TEST_F(CaptureSetupTest, AFailedRecordShowsItsReasonAndAChangeClearsIt) {
    audio.devices.clear();
    auto report = allGood();
    report.microphone.access = SetupReport::Access::notAllowed; // one more warning row
    ui::CaptureSetup::Services s;
    s.checks = std::make_shared<FakeChecks>(report);
    s.freeSpace = [] { return std::optional<std::int64_t>(1'000'000'000); };
    auto* sheet = new ui::CaptureSetup(*app, *actions, std::move(s), &window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
    ASSERT_TRUE(pumpUntil([&] { return sheet->reportsAnswered() > 0; }));
    auto* scroll = sheet->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    const std::string reason = "No microphone found. Connect one, or turn the mic off.";
    // Judged once the layouts have settled, not on a new row's first geometry.
    auto inView = [&](const std::string& text) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (auto* row : sheet->findChildren<QFrame*>())
            if (row->isVisible() && row->accessibleName().toStdString() == text) {
                QRect at(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size());
                return scroll->viewport()->rect().contains(at);
            }
        return false;
    };
    // Opening the sheet keeps its top in view.
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    screen.dialogParent = "none yet";
    sheet->recordButton()->click();
    // Offscreen there is no window for the desktop's dialog to open over.
    EXPECT_EQ(screen.dialogParent, "");
    ASSERT_TRUE(loop.runUntil([&] { return app->error() == reason; }));
    EXPECT_EQ(sheet->messages().front(), reason);
    // The sheet keeps the keys: the window under it coming forward doesn't take them.
    EXPECT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == sheet; }));
    EXPECT_TRUE(pumpUntil([&] { return inView(reason); }));
    // Only a sheet that scrolls shows anything here.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    widgetShot(*sheet, "capture-setup-failed-record");

    auto boxes = sheet->findChildren<QCheckBox*>();
    auto mic = std::find_if(boxes.begin(), boxes.end(),
                            [](QCheckBox* b) { return b->accessibleName() == "Microphone"; });
    ASSERT_NE(mic, boxes.end());
    (*mic)->click();
    EXPECT_EQ(app->error(), std::nullopt);
    EXPECT_EQ(sheet->messages().front(),
              "The sound server isn't running, so no sound can be recorded. Start PulseAudio or "
              "PipeWire, then open New Recording again.");
    EXPECT_EQ(sheet->messages().size(), 2u);
    sheet->close();
}

// Where the desktop shares the screen, opening the sheet starts no capture, also with a kept
// choice (which the desktop may have forgotten, and then asks): the preview says why it is empty.
TEST_F(CaptureSetupTest, ThePreviewSharesNoScreenWhereTheDesktopShares) {
    screen.desktopWindows = true;
    settings.set("velmo.area", "1,10.0,20.0,640.0,360.0");
    const QString note = "Your desktop shares the screen only when you record, so there is no "
                         "preview here.";
    for (const char* mode : {"display", "area"})
        for (auto access : {ScreenAccess::asks, ScreenAccess::keptChoice}) {
            SCOPED_TRACE(std::string(mode) + (access == ScreenAccess::asks ? " asks" : " kept"));
            settings.set("velmo.mode", mode);
            screen.access = access;
            const int before = screen.streamsMade();
            auto* sheet = openSheet();
            QCoreApplication::processEvents();
            EXPECT_EQ(screen.streamsMade(), before);
            EXPECT_EQ(sheet->preview()->note(), note);
            EXPECT_FALSE(sheet->preview()->showsStill());
            if (access == ScreenAccess::asks)
                widgetShot(*sheet->preview(), std::string("capture-setup-preview-asks-") + mode);
            sheet->close();
        }
}

// Where the desktop shares the screen, the area picker shows the desktop's picture of it (this
// process reads only XWayland's, which is black); when there is none, the sheet says why.
TEST_F(CaptureSetupTest, TheAreaPickerShowsTheDesktopsPicture) {
    settings.set("velmo.mode", "area");
    screen.desktopWindows = true;
    screen.access = ScreenAccess::asks;
    std::optional<QImage> shown;
    std::function<void(std::optional<Rect>)> finish;
    ui::CaptureSetup::Services s;
    s.pickArea = [&](const std::string&, std::optional<Rect>, QImage picture,
                     std::function<void(std::optional<Rect>)> done) {
        shown = std::move(picture);
        finish = std::move(done);
        return std::function<void(const QImage&)>();
    };
    auto* sheet = new ui::CaptureSetup(*app, *actions, s, &window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
    const int before = screen.streamsMade();
    sheet->areaButton()->click();
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_TRUE(loop.runUntil([&] { return screen.streamsMade() > before && streamStarted(); }));
    // A full-size picture of the display, the desktop's dialog allowed (asked now, by the user).
    const auto& display = screen.contentValue.displays.at(0);
    const QSize full(int(display.frame.size.width * display.scale),
                     int(display.frame.size.height * display.scale));
    EXPECT_EQ(screen.lastStream()->config.width, full.width());
    deliverFrame();
    ASSERT_TRUE(loop.runUntil([&] { return shown.has_value(); }));
    EXPECT_EQ(shown->size(), full);
    finish(Rect{{10, 20}, {640, 360}});
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(settings.getString("velmo.area", ""), "1,10.0,20.0,640.0,360.0");

    // The desktop refuses: no picker, and the sheet shows the reason, which is not about a
    // recording.
    shown.reset();
    screen.startError = std::make_exception_ptr(ShareDeclined());
    sheet->areaButton()->click();
    ASSERT_TRUE(loop.runUntil([&] { return app->error().has_value(); }));
    EXPECT_FALSE(shown.has_value());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->messages().front(), "Screen sharing was not allowed, so there is no picture "
                                         "of the screen to choose the area on.");
    sheet->close();
}

// Where this process reads the screen and can leave its own windows out, the area picker's
// picture follows the screen until the picker closes; where it can't, the picture stays as read.
TEST_F(CaptureSetupTest, TheAreaPickerFollowsTheScreenWithoutOurWindowsWhileItIsOpen) {
    settings.set("velmo.mode", "area");
    std::vector<QSize> shown;
    std::function<void(std::optional<Rect>)> finish;
    ui::CaptureSetup::Services s;
    s.pickArea = [&](const std::string&, std::optional<Rect>, QImage,
                     std::function<void(std::optional<Rect>)> done) {
        finish = std::move(done);
        return std::function<void(const QImage&)>(
            [&](const QImage& picture) { shown.push_back(picture.size()); });
    };
    auto* sheet = new ui::CaptureSetup(*app, *actions, s, &window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();

    // A root capture would show the picker itself: no live picture.
    int before = screen.streamsMade();
    sheet->areaButton()->click();
    ASSERT_TRUE(loop.runUntil([&] { return bool(finish); }));
    loop.runFor(1);
    EXPECT_EQ(screen.streamsMade(), before);
    std::exchange(finish, nullptr)(std::nullopt);
    ASSERT_TRUE(loop.runUntil([&] { return sheet->isVisible(); }));

    screen.excludes = true;
    before = screen.streamsMade();
    sheet->areaButton()->click();
    ASSERT_TRUE(loop.runUntil([&] { return screen.streamsMade() > before && streamStarted(); }));
    const auto& display = screen.contentValue.displays.at(0);
    const QSize full(int(display.frame.size.width * display.scale),
                     int(display.frame.size.height * display.scale));
    EXPECT_EQ(screen.lastStream()->config.width, full.width());
    const auto& excluded = screen.lastStream()->filter.excludedApplications;
    EXPECT_NE(std::find(excluded.begin(), excluded.end(), std::int64_t(::getpid())),
              excluded.end());
    // Pictures that came while the main thread was busy: it finds the newest alone.
    deliverFrame();
    deliverFrame();
    ASSERT_TRUE(loop.runUntil([&] { return !shown.empty(); }));
    loop.runFor(0.5);
    EXPECT_EQ(shown, std::vector<QSize>{full});
    deliverFrame();
    ASSERT_TRUE(loop.runUntil([&] { return shown.size() == 2; }));

    const int stopped = screen.streamsStopped();
    std::exchange(finish, nullptr)(Rect{{10, 20}, {640, 360}});
    ASSERT_TRUE(loop.runUntil([&] { return screen.streamsStopped() > stopped; }));
    EXPECT_EQ(settings.getString("velmo.area", ""), "1,10.0,20.0,640.0,360.0");
    loop.runFor(0.5);
    EXPECT_EQ(shown.size(), 2u);
    sheet->close();
}

// Where the capture leaves our windows out, the sheet's preview of a window or an area follows
// the screen while the sheet shows (a program that paints late shows as it is), and stops
// reading it when the sheet hides; a display's preview stays a still, as does every preview
// where our windows would show.
TEST_F(CaptureSetupTest, ThePreviewOfAWindowOrAnAreaFollowsTheScreenWhileShown) {
    screen.generatedFps = 30;
    settings.set("velmo.area", "1,10.0,20.0,640.0,360.0");
    const struct {
        const char* mode;
        bool excludes;
        bool follows;
    } cases[] = {{"window", true, true},
                 {"area", true, true},
                 {"display", true, false},
                 {"area", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.excludes ? "" : ", our windows show"));
        screen.excludes = c.excludes;
        settings.set("velmo.mode", c.mode);
        auto* sheet = openSheet();
        ASSERT_TRUE(loop.runUntil([&] { return sheet->stillsAnswered() > 0; }));
        auto reading = [&] { return screen.streamsMade() - screen.streamsStopped(); };
        loop.runFor(1);
        EXPECT_EQ(reading(), c.follows ? 1 : 0);
        EXPECT_TRUE(sheet->preview()->showsStill());
        sheet->hide();
        // The watch lets go of its stream on a thread of its own.
        EXPECT_TRUE(pumpUntil([&] { return reading() == 0; }));
        // Shown again (after the area picker, or a Record that failed): it follows again.
        sheet->show();
        loop.runFor(1);
        EXPECT_EQ(reading(), c.follows ? 1 : 0);
        sheet->close();
        EXPECT_TRUE(pumpUntil([&] { return reading() == 0; }));
    }
}

// The footer says what the take's pictures will hold: where the capture can't leave our windows
// out, the panel's time, Pause and Stop, and never the notes or the prompter.
TEST_F(CaptureSetupTest, TheFooterSaysWhatThePictureWillHold) {
    const QString kept = QString::fromUtf8(
        "Saved on this computer. Brisora Recorder’s controls stay out of the recording.");
    const QString shown = QString::fromUtf8(
        "Saved on this computer. The recording shows Brisora Recorder’s time, Pause and Stop; "
        "your notes, the prompter and its other windows stay off the screen.");
    struct Case {
        const char* mode;
        bool excludes, desktopWindows;
        const QString& footer;
    } cases[] = {
        {"display", true, false, kept},   {"area", true, false, kept},
        {"display", false, false, shown}, {"area", false, false, shown},
        {"window", false, false, shown},  {"display", false, true, shown},
        {"window", false, true, kept},    {"camera", false, true, kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.excludes ? " composited" : "") +
                     (c.desktopWindows ? " cast" : ""));
        screen.excludes = c.excludes;
        screen.desktopWindows = c.desktopWindows;
        settings.set("velmo.mode", c.mode);
        auto* sheet = openSheet();
        EXPECT_EQ(sheet->footer()->text(), c.footer);
        if (!c.excludes && std::string(c.mode) == "display")
            widgetShot(*sheet, c.desktopWindows ? "capture-setup-cast-footer"
                                                : "capture-setup-root-footer");
        sheet->close();
    }
    // In German.
    const GermanTexts german;
    ASSERT_TRUE(german.loaded);
    screen.excludes = false;
    settings.set("velmo.mode", "display");
    auto* sheet = openSheet();
    EXPECT_EQ(sheet->footer()->text().toStdString(), localized(shown.toStdString()));
    EXPECT_NE(sheet->footer()->text(), shown);
    widgetShot(*sheet, "capture-setup-root-footer-german");
    sheet->close();
}

TEST_F(CaptureSetupTest, HiddenAppsPopoverListsOpenAppsAndStoresTheChoice) {
    // A root capture cannot leave windows out: nothing offers it and the texts say so.
    auto* plain = openSheet();
    for (auto* b : plain->hiddenAppsButtons())
        EXPECT_FALSE(b->isVisibleTo(plain));
    plain->close();

    screen.excludes = true;
    settings.set("velmo.hiddenApps", ",bravo,,alpha");
    auto* sheet = openSheet();
    EXPECT_EQ(sheet->footer()->text(),
              QString::fromUtf8("Saved on this computer. Brisora Recorder’s controls stay out of "
                                "the recording."));
    EXPECT_EQ(sheet->windowNote()->text(), "Only this window is recorded, even when others "
                                           "cover it. Keep it in place while recording.");
    auto* button = sheet->hiddenAppsButtons().at(0); // the display page's
    ASSERT_TRUE(button->isVisible());
    widgetShot(*sheet, "capture-setup-hidden-apps-button");
    EXPECT_EQ(button->text(), QString::fromUtf8("Hidden apps: 2…"));
    int stills = sheet->stillsAnswered();

    button->click();
    ASSERT_TRUE(loop.runUntil([&] { return sheet->hiddenAppsPopover() != nullptr; }));
    auto* popover = sheet->hiddenAppsPopover();
    ASSERT_EQ(popover->checkboxes().size(), 1u);
    auto* editor = popover->checkboxes()[0];
    EXPECT_EQ(editor->text(), "Editor");
    EXPECT_FALSE(editor->isChecked());
    widgetShot(*popover, "capture-setup-hidden-apps");
    editor->click();
    EXPECT_EQ(settings.getString("velmo.hiddenApps", ""), "alpha,bravo,org.example.editor");
    EXPECT_EQ(button->text(), QString::fromUtf8("Hidden apps: 3…"));
    // The preview is taken again without the newly hidden application.
    EXPECT_TRUE(loop.runUntil([&] { return sheet->stillsAnswered() > stills; }));
    editor->click();
    EXPECT_EQ(settings.getString("velmo.hiddenApps", ""), "alpha,bravo");
    popover->close();

    // Reloaded each time it opens: with no other application, it says so.
    screen.contentValue.windows.clear();
    screen.contentValue.applications.clear();
    QCoreApplication::processEvents();
    button->click();
    ASSERT_TRUE(loop.runUntil([&] {
        return sheet->hiddenAppsPopover() && sheet->hiddenAppsPopover()->checkboxes().empty();
    }));
    auto labels = sheet->hiddenAppsPopover()->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
        return l->text() == "No other apps have windows open.";
    }));
}

TEST_F(CaptureSetupTest, TheWindowListIsReadEachTimeWindowModeIsChosen) {
    settings.set("velmo.mode", "window");
    auto* sheet = openSheet();
    ASSERT_TRUE(loop.runUntil([&] { return sheet->windowPicker()->count() == 1; }));
    // The window closes, another opens; back in window mode the list shows that.
    screen.contentValue.windows.front().title = "Gone";
    screen.contentValue.windows.front().id = 8;
    sheet->setMode(ui::CaptureMode::display);
    sheet->setMode(ui::CaptureMode::window);
    ASSERT_TRUE(loop.runUntil([&] { return sheet->windowPicker()->itemData(0).toUInt() == 8u; }));
    EXPECT_EQ(sheet->windowPicker()->count(), 1);
    sheet->close();
}

TEST_F(CaptureSetupTest, OnWaylandTheDesktopListsWindowsAndHoldsGlobalShortcutsWhereItCan) {
    settings.set("velmo.mode", "window");
    screen.contentValue.windows.clear();
    screen.desktopWindows = true;
    struct Case {
        bool windowSharing;
        const char* text;
        bool recordable;
        bool desktopShortcuts;
        const char* keys;
        bool refused = false; // the portal is there, but the desktop answered with an error
    };
    for (const Case& c : {Case{true, "Your desktop shows its list of windows", true, false,
                               "Global shortcuts are unavailable on this desktop"},
                          Case{false, "This desktop can't share single windows", false, true,
                               "Global shortcuts come from your desktop"},
                          Case{true, "Your desktop shows its list of windows", true, true,
                               "Global shortcuts are unavailable on this desktop", true}}) {
        SCOPED_TRACE(c.text);
        auto report = allGood();
        report.wayland = true;
        report.windowSharing = c.windowSharing;
        report.desktopShortcuts = c.desktopShortcuts;
        ui::CaptureSetup::Services s;
        s.checks = std::make_shared<FakeChecks>(report);
        s.shortcutsRefused = [refused = c.refused] { return refused; };
        QPointer<ui::CaptureSetup> sheet =
            new ui::CaptureSetup(*app, *actions, std::move(s), &window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->show();
        auto shown = [&](const char* text) {
            for (auto* label : sheet->findChildren<QLabel*>())
                if (label->isVisible() && label->text().startsWith(text)) return true;
            return false;
        };
        ASSERT_TRUE(
            waitFor([&] { return sheet->reportsAnswered() > 0 && sheet->windowsLoaded(); }));
        EXPECT_TRUE(shown(c.text));
        EXPECT_TRUE(shown(c.keys));
        EXPECT_FALSE(sheet->windowPicker()->isVisible());
        EXPECT_EQ(sheet->recordButton()->isEnabled(), c.recordable);
        widgetShot(*sheet, c.recordable ? "setup-wayland-window" : "setup-wayland-no-window");
        sheet->close();
        ASSERT_TRUE(waitFor([&] { return sheet.isNull(); }));
    }
}

TEST(LevelMeter, ColourAndReadout) {
    EXPECT_FALSE(ui::LevelMeter::isLoud(0.9));
    EXPECT_TRUE(ui::LevelMeter::isLoud(0.91));
    EXPECT_EQ(ui::LevelMeter::percentText(0.999), "99 percent");
}

// The small camera picture with the camera off is the picture dimmed over the sheet, black
// included: neither a black box nor a picture at full strength.
TEST(CameraPicture, WithTheCameraOffThePictureIsDimmedOverTheSheet) {
    uiApp();
    const QColor sheet(200, 210, 220);
    QWidget ground;
    ground.setAutoFillBackground(true);
    QPalette palette = ground.palette();
    palette.setColor(QPalette::Window, sheet);
    ground.setPalette(palette);
    auto* camera = new ui::CameraPicture(&ground);
    ground.resize(camera->size());
    ground.show();
    QImage white(32, 18, QImage::Format_ARGB32_Premultiplied);
    white.fill(Qt::white);
    auto middle = [&] {
        return ground.grab().toImage().pixelColor(camera->width() / 2, camera->height() / 2);
    };
    auto mixed = [&](const QColor& over, double strength) {
        return QColor::fromRgbF(float(over.redF() * strength + sheet.redF() * (1 - strength)),
                                float(over.greenF() * strength + sheet.greenF() * (1 - strength)),
                                float(over.blueF() * strength + sheet.blueF() * (1 - strength)));
    };
    const struct {
        QImage picture;
        bool running;
        QColor shown;
    } cases[] = {
        {white, true, Qt::white},                  // on: the picture itself
        {white, false, mixed(Qt::white, 0.25)},    // off: the picture, dimmed
        {QImage(), false, mixed(Qt::black, 0.25)}, // off, no picture yet: dimmed black
    };
    for (const auto& c : cases) {
        camera->setPicture(c.picture, c.running);
        const QColor seen = middle();
        EXPECT_NEAR(seen.red(), c.shown.red(), 3) << seen.name().toStdString();
        EXPECT_NEAR(seen.green(), c.shown.green(), 3) << seen.name().toStdString();
        EXPECT_NEAR(seen.blue(), c.shown.blue(), 3) << seen.name().toStdString();
    }
}

} // namespace
} // namespace velmo::test
