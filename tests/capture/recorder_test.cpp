/*
 * Drives a Recorder through the life of a take and checks what it leaves behind: the states it
 * passes through, the take folder and its lock, the power hold, the capture stream and the
 * messages a person would read. Calls that must finish before the next check go through run();
 * those that have to be interrupted are started with spawn(), and the event loop is then turned
 * until a chosen moment. The tables reuse one recorder for their rounds, so a round has to end
 * idle with its folder gone before the next can prepare. Times are read from the fixture's clock,
 * which lets many checks ask for exact values.
 */
#include "model/interrupted_takes.h"
#include "model/json.h"
#include "model/project_write.h"
#include "recorder_fixture.h"
#include "support/held_lock.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace velmo::test {
namespace {

using Kind = Recorder::State::Kind;

TEST_F(RecorderTest, PrepareBeginAndDiscardWalkTheStates) {
    prepare();
    EXPECT_TRUE(recorder->state().is(Kind::preparing));
    auto folders = takeFolders();
    // ASSERT rather than EXPECT, because the next check reads folders[0].
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(TakeLock::isHeld(folders[0])); // recovery leaves a running take alone
    EXPECT_EQ(recorder->audioTracks(), std::vector<std::string>{});
    EXPECT_EQ(screen.lastStream()->config.width, 160);
    // Preparing takes no power hold yet; it comes with begin() and goes when the take ends.
    EXPECT_EQ(power.active(), 0);

    // Not idle: a second prepare returns at once and changes nothing.
    run(recorder->prepare(displayOptions()));
    EXPECT_EQ(takeFolders().size(), 1u);

    run(recorder->begin());
    EXPECT_TRUE(recorder->state().is(Kind::recording));
    EXPECT_EQ(power.active(), 1);
    EXPECT_EQ(power.lastReason, "Recording");
    run(recorder->begin()); // not preparing: nothing
    EXPECT_TRUE(recorder->state().is(Kind::recording));

    run(recorder->discard(false));
    EXPECT_TRUE(recorder->state().is(Kind::idle));
    EXPECT_EQ(power.active(), 0);
    EXPECT_TRUE(takeFolders().empty());
}

// Keeping the files is not the same as saving: the movie stays, but no project.json is written,
// and the lock is let go so that another holder can take the folder.
TEST_F(RecorderTest, DiscardKeepingFilesLeavesTheFolderUnlocked) {
    record();
    // Copied by value, since the path is still needed after the take has ended.
    auto folder = *recorder->folder();
    run(recorder->discard(true));
    EXPECT_TRUE(std::filesystem::exists(folder / "screen.mov"));
    EXPECT_FALSE(std::filesystem::exists(folder / "project.json"));
    EXPECT_FALSE(TakeLock::isHeld(folder));
}

TEST_F(RecorderTest, CountdownFromTheSetting) {
    struct Case {
        std::optional<Json> setting;
        int from;
    };
    // Whole numbers below 1 are raised to 1, so both 0 and -4 count from 1. A missing setting, a
    // text or a fraction gives the default of 3: 2.5 is not rounded to 2.
    const Case cases[] = {{std::nullopt, 3}, {Json(2), 2},      {Json(0), 1},
                          {Json(-4), 1},     {Json("five"), 3}, {Json(2.5), 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        if (c.setting)
            settings.set("velmo.countdownSeconds", *c.setting);
        else
            settings.remove("velmo.countdownSeconds");
        prepare(displayOptions(true));
        // Drops the states that prepare() reported, so the comparison below sees only what begin()
        // adds.
        states.clear();
        HostTime started = clock.now();
        run(recorder->begin());
        std::vector<Recorder::State> expected;
        // For a setting of 2 this expects countdown 2, countdown 1, then recording. There is no
        // step for 0.
        for (int n = c.from; n >= 1; --n)
            expected.push_back(Recorder::State::countdownOf(n));
        expected.push_back({Kind::recording});
        EXPECT_EQ(states, expected);
        // Each number stands for exactly one second, so counting from 3 takes three seconds; a
        // late or missing tick breaks the equality.
        EXPECT_EQ(clock.now() - started, c.from * kNanosPerSecond);
        run(recorder->discard(false));
    }
}

TEST_F(RecorderTest, FailureDuringTheCountdownEndsItWithoutArming) {
    prepare(displayOptions(true));
    bool done = false;
    // begin() is spawned and not run to its end, because the failure has to strike while it is
    // still counting.
    spawn(recorder->begin(), [&](std::exception_ptr) { done = true; });
    // With no setting the count starts at 3, so reaching 2 means one second has gone by and the
    // countdown is truly under way.
    loop.runUntil([&] { return recorder->state() == Recorder::State::countdownOf(2); });
    screen.lastStream()->failWith(std::make_exception_ptr(VelmoError("The display went away.")));
    loop.runUntil([&] { return done; });
    EXPECT_TRUE(recorder->state().is(Kind::idle));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(messageOf(failures[0]), "The display went away.");
    // Recording never started, so no power hold may be left over from the attempt.
    EXPECT_EQ(power.active(), 0);
}

// A saved request whose display went away (a monitor unplugged) records the primary display,
// which the desktop lists first; asked for by name, the display that is gone is an error.
// An area records the same rectangle there when it fits.
TEST_F(RecorderTest, AGoneDisplayFallsBackToThePrimaryOneOnlyWhenAsked) {
    auto second = screen.contentValue.displays[0];
    second.id = 2;
    // Right of the primary display and of another size, so that both the filter's id and the
    // stream's width tell which display was taken.
    second.frame = {{160, 0}, {320, 200}};
    screen.contentValue.displays.push_back(second);
    RecordOptions gone = displayOptions();
    // The fixture's display has id 1 and the added one id 2, so 9 names neither.
    gone.source = RecordOptions::Source::display(9);
    EXPECT_THROW(prepare(gone), VelmoError);
    // A refused preparation has to return to idle, or the next prepare() would do nothing.
    EXPECT_TRUE(recorder->state().is(Kind::idle));

    prepare(gone, Recorder::MissingDisplay::primary);
    EXPECT_EQ(screen.lastStream()->filter.id, 1u);
    EXPECT_EQ(screen.lastStream()->config.width, 160);
    run(recorder->discard(false));

    // A display still there is recorded as asked.
    RecordOptions present = displayOptions();
    present.source = RecordOptions::Source::display(2);
    prepare(present, Recorder::MissingDisplay::primary);
    EXPECT_EQ(screen.lastStream()->filter.id, 2u);
    run(recorder->discard(false));

    // An area on a display that is gone: the same area on the primary display (160 × 100) when
    // it lies whole on it, else a failure the sheet shows; asked for by name, an error too.
    const struct {
        const char* name;
        Rect area;
        // Whether origin plus size stays within 160 × 100, edges included. "too wide" reaches 100
        // + 100 = 200 across and "too tall" 40 + 61 = 101 down, one past the edge.
        bool fits;
    } areas[] = {
        {"inside", {{10, 20}, {100, 50}}, true},    {"to the edges", {{0, 0}, {160, 100}}, true},
        {"too wide", {{100, 0}, {100, 50}}, false}, {"too tall", {{0, 40}, {80, 61}}, false},
        {"larger", {{0, 0}, {320, 200}}, false},
    };
    for (const auto& a : areas) {
        SCOPED_TRACE(a.name);
        RecordOptions area = displayOptions();
        area.source = RecordOptions::Source::area(9, a.area);
        // Without the permission to fall back, even an area that would fit the primary display is
        // refused.
        EXPECT_THROW(prepare(area), VelmoError);
        EXPECT_TRUE(recorder->state().is(Kind::idle));
        if (!a.fits) {
            // This failure has a type of its own, so a caller can tell it from other errors; a
            // plain VelmoError would not satisfy the check.
            EXPECT_THROW(prepare(area, Recorder::MissingDisplay::primary),
                         Recorder::AreaDisplayGone);
            EXPECT_TRUE(recorder->state().is(Kind::idle));
            continue;
        }
        prepare(area, Recorder::MissingDisplay::primary);
        EXPECT_EQ(screen.lastStream()->filter.id, 1u);
        // The rectangle is carried over unchanged, neither moved nor scaled to the other display.
        EXPECT_EQ(screen.lastStream()->config.sourceRect, a.area);
        run(recorder->discard(false));
    }
}

// Each row breaks one thing and then expects the exact sentence, an idle recorder, no take folder
// and no power hold. The rows share the fixture, so the loop puts it back in order before it
// arranges the next fault.
TEST_F(RecorderTest, FailuresAtEachStepOfPreparation) {
    auto stepError = [](const char* text) { return std::make_exception_ptr(VelmoError(text)); };
    struct Case {
        const char* name;
        // Changes the fixture, the options or both, just before prepare() is called.
        std::function<void(RecorderTest&, RecordOptions&)> arrange;
        std::string message;
    };
    const Case cases[] = {
        {"mic refused",
         [](RecorderTest& t, RecordOptions& o) { o.mic = true, t.micAllowed = false; },
         "Microphone access is off. Allow Brisora Recorder in your desktop's settings, or turn "
         "the mic off."},
        {"camera refused",
         [](RecorderTest& t, RecordOptions& o) { o.camera = true, t.cameraAllowed = false; },
         "Camera access is off. Allow Brisora Recorder in your desktop's settings, or turn the "
         "camera off."},
        {"no display server",
         [&](RecorderTest& t, RecordOptions&) { t.screen.contentError = stepError("No display."); },
         "No display."},
        {"display gone",
         [](RecorderTest&, RecordOptions& o) { o.source = RecordOptions::Source::display(9); },
         "Couldn't find that display."},
        {"window gone",
         [](RecorderTest&, RecordOptions& o) { o.source = RecordOptions::Source::window(99); },
         "That window is no longer open. Choose another one."},
        {"tiny area",
         [](RecorderTest&, RecordOptions& o) {
             // 39 × 80 counts as too small, while the 100 × 50 area of the test above is accepted.
             o.source = RecordOptions::Source::area(1, {{0, 0}, {39, 80}});
         },
         "That area is too small. Choose a larger area."},
        // Saved areas only a damaged or hand-edited settings file holds.
        {"area far out",
         [](RecorderTest&, RecordOptions& o) {
             // Clipped to the display, this would cover all of it, as -1e300 + 2e300 lies far past
             // the right edge. It is refused all the same: such values fit no integer type.
             o.source = RecordOptions::Source::area(1, {{-1e300, -1e300}, {2e300, 2e300}});
         },
         "That area is not valid. Choose the area again."},
        {"area far off the display",
         [](RecorderTest&, RecordOptions& o) {
             // The size is ordinary here, so only the position can cause the refusal.
             o.source = RecordOptions::Source::area(1, {{1e300, 0}, {100, 100}});
         },
         "That area is not valid. Choose the area again."},
        {"no microphone",
         [](RecorderTest& t, RecordOptions& o) { o.mic = true, t.audio.devices.clear(); },
         "No microphone found. Connect one, or turn the mic off."},
        {"stream refused",
         [&](RecorderTest& t, RecordOptions&) { t.screen.makeError = stepError("No stream."); },
         "No stream."},
        {"output refused",
         [&](RecorderTest& t, RecordOptions&) {
             // Making the stream, adding its output and starting it fail separately, since each
             // leaves a different amount to undo.
             t.screen.addOutputError = stepError("No output.");
         },
         "No output."},
        {"start refused",
         [&](RecorderTest& t, RecordOptions&) { t.screen.startError = stepError("No start."); },
         "No start."},
        {"camera fails",
         [&](RecorderTest& t, RecordOptions& o) {
             o.camera = true;
             // The cause is set inside a longer sentence: what failed, then this text, then the
             // advice.
             t.cameraError = stepError("The camera is busy.");
         },
         "The camera couldn't start: The camera is busy. Turn the camera off or choose another "
         "one."},
        {"camera dark",
         [](RecorderTest& t, RecordOptions& o) { o.camera = true, t.cameraPicture = false; },
         "The camera couldn't start: The camera didn't deliver any picture. Turn the camera off "
         "or choose another one."},
        {"camera-only dark",
         [](RecorderTest& t, RecordOptions& o) {
             // The camera is the only source here, so the advice leaves out turning it off, unlike
             // the two rows above.
             o.source = RecordOptions::Source::camera();
             t.cameraPicture = false;
         },
         "The camera couldn't start: The camera didn't deliver any picture. Choose another one."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordOptions o = displayOptions();
        // Undoes what earlier rows changed. If micAllowed stayed false from the first row, the "no
        // microphone" row would get the permission message instead of its own.
        micAllowed = cameraAllowed = cameraPicture = true;
        cameraError = nullptr;
        screen.contentError = screen.makeError = screen.addOutputError = screen.startError =
            nullptr;
        // The "no microphone" row empties this list, so it is filled afresh for the rows after it.
        audio.devices = {{"fake-mic", "Fake microphone", 2}};
        c.arrange(*this, o);
        try {
            prepare(o);
            // Reached only if prepare() did not throw. It records the failure without leaving the
            // loop, so the checks below still run.
            ADD_FAILURE() << "prepared";
        } catch (const VelmoError& e) {
            // Compared in full, so a change of wording in the recorder has to be made in this
            // table too. An exception of another type is not caught here and fails the test.
            EXPECT_EQ(e.message(), c.message);
        }
        EXPECT_TRUE(recorder->state().is(Kind::idle));
        EXPECT_TRUE(takeFolders().empty()); // the folder its own preparation made is gone
        EXPECT_EQ(power.active(), 0);
    }
}

// A stream that reads the screen is waited for as long as a busy machine needs: its first
// picture may come many seconds late. Without a picture the sentence says why: a desktop that
// never started sending (not allowed to), a capture that runs but is starved, or one that stopped.
TEST_F(RecorderTest, TheFirstPictureIsWaitedForWhileTheStreamReadsTheScreen) {
    struct Case {
        StreamProgress progress;
        double pictureAt; // seconds after the stream started; < 0: never
        // Seconds from the stream's start to the end of the preparation, also when it succeeds:
        // the first row ends at 10, when its picture arrives.
        double failsAt;
        const char* message; // empty: the preparation succeeds
    } cases[] = {
        {StreamProgress::reading, 10, 10, ""},
        {StreamProgress::reading, -1, 60,
         "The screen capture is running but delivered no picture in time. The computer may be "
         "too busy: close some programs, then try again."},
        {StreamProgress::connecting, -1, 10,
         "The desktop didn't deliver any picture of the screen. Check that Brisora Recorder may "
         "capture the screen, then try again."},
        {StreamProgress::stopped, -1, 0,
         "The screen capture stopped before it delivered a picture. Try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Decides how long the recorder waits: 60 s while the stream is reading, 10 s while it is
        // still connecting, and no time at all once it has stopped.
        screen.streamProgress = c.progress;
        bool done = false;
        std::exception_ptr error;
        spawn(recorder->prepare(displayOptions()), [&](std::exception_ptr e) {
            error = e;
            done = true;
        });
        // Also ends on done, so a preparation that fails before its stream starts doesn't keep the
        // loop waiting.
        loop.runUntil([&] { return done || streamStarted(); });
        const HostTime started = clock.now();
        if (c.pictureAt >= 0) {
            loop.runUntil(
                [&] { return done || clock.now() - started >= fromSeconds(c.pictureAt); });
            // Ten seconds is where a connecting stream is given up, so this shows that a reading
            // one is granted more.
            ASSERT_FALSE(done);
            deliverFrame();
        }
        loop.runUntil([&] { return done; });
        // The margin of 0.11 s leaves room for a limit that is noticed a little after it has
        // passed.
        EXPECT_NEAR(toSeconds(clock.now() - started), c.failsAt, 0.11);
        if (!*c.message) {
            EXPECT_FALSE(error);
            // A prepared take still owns its folder, so it is discarded before the checks below,
            // which hold for all rows.
            run(recorder->discard(false));
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(messageOf(error), c.message);
        }
        EXPECT_TRUE(takeFolders().empty());
        EXPECT_TRUE(recorder->state().is(Kind::idle));
    }
}

// cancel() acts in two steps: the state is idle as soon as it returns, while the suspended
// prepare() unwinds on the loop and then ends with Cancelled.
TEST_F(RecorderTest, CancelDuringTheFrameWait) {
    bool done = false;
    std::exception_ptr error;
    spawn(recorder->prepare(displayOptions()), [&](std::exception_ptr e) {
        error = e;
        done = true;
    });
    loop.runUntil([&] { return streamStarted(); });
    HostTime cancelledAt = clock.now();
    recorder->cancel();
    // Checked before the loop turns again, so the change must come from cancel() itself.
    EXPECT_TRUE(recorder->state().is(Kind::idle));
    EXPECT_TRUE(recorder->cancelled());
    loop.runUntil([&] { return done; });
    // The wait for a picture is cut short and not left to run out, which would take ten seconds or
    // more.
    EXPECT_LE(clock.now() - cancelledAt, fromSeconds(0.1));
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), Cancelled);
    EXPECT_TRUE(takeFolders().empty());
    EXPECT_EQ(screen.streamsStopped(), 1);
}

// The second prepare() is called before the loop has turned since cancel(), so the first is still
// unwinding. The new one claims the state at once but makes its stream only after the old stream
// and folder are gone, so the two never share either.
TEST_F(RecorderTest, CancelThenANewPreparationWaitsForTheOldOneToUnwind) {
    bool firstDone = false;
    std::exception_ptr firstError;
    spawn(recorder->prepare(displayOptions()), [&](std::exception_ptr e) {
        firstError = e;
        firstDone = true;
    });
    loop.runUntil([&] { return streamStarted(); });
    recorder->cancel();
    // The new preparation starts at once; it takes nothing over from the cancelled one.
    bool done = false;
    std::exception_ptr error;
    spawn(recorder->prepare(displayOptions()), [&](std::exception_ptr e) {
        error = e;
        done = true;
    });
    EXPECT_TRUE(recorder->state().is(Kind::preparing));
    // The count tells the second stream from the first, which had already started.
    loop.runUntil([&] { return screen.streamsMade() == 2 && streamStarted(); });
    EXPECT_TRUE(firstDone);
    EXPECT_THROW(std::rethrow_exception(firstError), Cancelled);
    EXPECT_EQ(screen.streamsStopped(), 1);
    EXPECT_EQ(takeFolders().size(), 1u); // the cancelled one's folder went first
    // A late error of the old writer is ignored.
    deliverFrame();
    // The picture sent above is what lets the second preparation finish.
    loop.runUntil([&] { return done; });
    EXPECT_FALSE(error);
    EXPECT_TRUE(recorder->state().is(Kind::preparing));
    EXPECT_EQ(takeFolders().size(), 1u);
    EXPECT_TRUE(failures.empty());
}

// Here no prepare() is waiting that could clean up as it unwinds, so cancel() itself has to see to
// the stream and the folder.
TEST_F(RecorderTest, CancelAfterPreparationFinishedReleasesEverything) {
    prepare();
    recorder->cancel();
    EXPECT_TRUE(recorder->state().is(Kind::idle));
    // The state is idle at once, but the release may need further turns of the loop, so it is
    // waited for.
    loop.runUntil([&] { return screen.streamsStopped() == 1 && takeFolders().empty(); });
    EXPECT_TRUE(takeFolders().empty());
    prepare(); // and a new one can start
    EXPECT_TRUE(recorder->state().is(Kind::preparing));
}

TEST_F(RecorderTest, StreamFailureWhileRecordingSavesTheTakeSoFar) {
    // A failure has to save the take from the paused state as well as while recording.
    for (bool paused : {false, true}) {
        SCOPED_TRACE(paused);
        failures.clear();
        record();
        wait(1);
        if (paused) recorder->pause();
        auto folder = *recorder->folder();
        // Leaves only what the failure causes: finishing while the take is saved, then idle, with
        // no return to recording in between.
        states.clear();
        auto error = std::make_exception_ptr(VelmoError("The screen can no longer be captured."));
        screen.lastStream()->failWith(error);
        loop.runUntil([&] { return recorder->state().is(Kind::idle); });
        EXPECT_EQ(states, (std::vector<Recorder::State>{{Kind::finishing}, {Kind::idle}}));
        ASSERT_EQ(failures.size(), 1u);
        // The cause comes first, and the note that the take was saved is added after it.
        EXPECT_EQ(messageOf(failures[0]), "The screen can no longer be captured. What was "
                                          "recorded until then was saved.");
        ASSERT_TRUE(recorder->keptTake());
        EXPECT_EQ(recorder->keptTake()->folder(), folder);
        EXPECT_NEAR(recorder->keptTake()->recording.duration, 1, 0.05); // pauses left out
        EXPECT_TRUE(std::filesystem::exists(folder / "screen.mov"));
        EXPECT_TRUE(std::filesystem::exists(folder / "project.json"));
        // The progress file belongs to a running take; once project.json is written it must be
        // gone.
        EXPECT_FALSE(std::filesystem::exists(folder / "progress.json"));
        EXPECT_FALSE(TakeLock::isHeld(folder));
        EXPECT_EQ(power.active(), 0);
        // This take was saved and not discarded, so the round has to remove its folder itself.
        std::filesystem::remove_all(folder);
        clock.advance(1);
    }
}

// Any local user who can read the take folder can lock it, and another program of this user may
// be saving the take: Stop saves beside the main loop, which goes on meanwhile. The other program
// is let go from the main loop the moment the save asks for its turn, which only a loop that is
// not waiting for the save can do; the take is then saved.
TEST_F(RecorderTest, AStopSavesBesideTheLoopWhileOthersHoldTheTake) {
    record();
    wait(1);
    const auto folder = *recorder->folder();
    // Held to the end of the test: a lock on the folder itself must not keep the save from
    // finishing.
    test::HeldLock reader(folder, LOCK_EX);
    // The other program made the take's lock file as every writer does.
    ::close(::open((folder / kProjectLockFile).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    test::HeldLock busy(folder / kProjectLockFile);
    // If either lock were not held, the save would meet no obstacle and the test would prove
    // nothing.
    ASSERT_TRUE(reader.held() && busy.held());
    const int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // Added after this test's own opens of the lock file, so the next one reported is the save
    // asking for its turn.
    ASSERT_GE(::inotify_add_watch(inotify, (folder / kProjectLockFile).c_str(), IN_OPEN), 0);
    std::atomic<bool> stopWatching{false};
    // Watches from a thread of its own, so that it would notice the open even if the main loop
    // were stuck.
    std::thread watcher([&] {
        while (!stopWatching) {
            pollfd p{inotify, POLLIN, 0};
            // Wakes every 20 ms without an event to look at stopWatching again; otherwise join()
            // could wait forever.
            if (::poll(&p, 1, 20) <= 0) continue;
            // Posted and not called here: the lock is released only if the loop is still turning.
            // Were stop() to block the loop during the save, this would never run and the save
            // would go on waiting.
            loop.post([&] { busy.letGo(); });
            return;
        }
    });
    std::optional<Project::Ptr> taken;
    std::exception_ptr error;
    bool done = false;
    spawn(into(recorder->stop(Style{}), taken), [&](std::exception_ptr e) {
        error = e;
        done = true;
    });
    // EXPECT and not ASSERT, as returning here would destroy a thread that was not joined, which
    // ends the whole program.
    EXPECT_TRUE(loop.runUntil([&] { return done; }));
    stopWatching = true;
    // Joined before the descriptor is closed and before the locals the thread refers to go out of
    // scope.
    watcher.join();
    ::close(inotify);
    if (error) ADD_FAILURE() << messageOf(error);
    ASSERT_TRUE(taken && *taken);
    EXPECT_TRUE(std::filesystem::exists(folder / "project.json"));
    EXPECT_FALSE(TakeLock::isHeld(folder));
}

TEST_F(RecorderTest, ATakeThatCannotBeSavedSaysItsFilesWereKeptForRecovery) {
    // The same failed save reaches the user in two ways: stop() throws it, while a stream failure
    // hands it to the failure callback.
    for (bool byStop : {true, false}) {
        SCOPED_TRACE(byStop ? "stop" : "stream failure");
        failures.clear();
        record();
        wait(1);
        const auto folder = *recorder->folder();
        // A folder where the take file goes makes its save fail.
        std::filesystem::create_directories(folder / "project.json" / "in the way");
        std::string message;
        if (byStop) {
            try {
                run(recorder->stop(Style{}));
            } catch (const VelmoError& e) {
                message = e.message();
            }
        } else {
            screen.lastStream()->failWith(
                std::make_exception_ptr(VelmoError("The screen can no longer be captured.")));
            loop.runUntil([&] { return recorder->state().is(Kind::idle); });
            ASSERT_EQ(failures.size(), 1u);
            message = messageOf(failures[0]);
            // A take that could not be saved must not be offered as one that was kept.
            EXPECT_FALSE(recorder->keptTake());
        }
        // The message names the folder, so this is built from the round's own folder and compared
        // letter by letter.
        const std::string kept = " The recorded files were kept in “" + folder.filename().string() +
                                 "” in the library, and Brisora Recorder will recover them the "
                                 "next time it starts.";
        const std::string cause =
            byStop ? "Couldn't save “project.json”" : "The screen can no longer be captured.";
        // rfind() with position 0 matches only at the very start, so this asks whether the message
        // begins with the cause.
        EXPECT_EQ(message.rfind(cause, 0), 0u) << message;
        // Guards the subtraction below: with a shorter message it would wrap around, and substr()
        // would throw.
        ASSERT_GT(message.size(), kept.size()) << message;
        EXPECT_EQ(message.substr(message.size() - kept.size()), kept);
        // The first and the last find agree only if the sentence occurs once. They would also
        // agree if it were missing, which the check above rules out.
        EXPECT_EQ(message.find(kept), message.rfind(kept)) << message; // said once
        // What the message promises: the movie is there, unlocked, and once the obstacle is
        // gone the next start's recovery takes it up.
        EXPECT_TRUE(recorder->state().is(Kind::idle));
        EXPECT_TRUE(std::filesystem::exists(folder / "screen.mov"));
        EXPECT_FALSE(TakeLock::isHeld(folder));
        std::filesystem::remove_all(folder / "project.json");
        const auto waiting = interruptedTakes(dir / "library");
        // Looks for this folder among the results and doesn't demand that it is the only one.
        EXPECT_NE(std::find(waiting.begin(), waiting.end(), folder), waiting.end());
        std::filesystem::remove_all(folder);
        clock.advance(1);
    }
}

// The cause goes to the failure callback, and the waiting prepare() ends with Cancelled instead,
// so a caller that shows errors from both doesn't show the same one twice.
TEST_F(RecorderTest, FailureWhilePreparingIsReportedAndEndsThePreparationQuietly) {
    bool done = false;
    std::exception_ptr error;
    spawn(recorder->prepare(displayOptions()), [&](std::exception_ptr e) {
        error = e;
        done = true;
    });
    loop.runUntil([&] { return streamStarted(); });
    // Both failures are sent before the loop turns, so the second meets a teardown that has only
    // begun.
    screen.lastStream()->failWith(std::make_exception_ptr(VelmoError("Lost.")));
    // A second failure during the teardown is ignored.
    screen.lastStream()->failWith(std::make_exception_ptr(VelmoError("Lost again.")));
    loop.runUntil([&] { return done; });
    EXPECT_THROW(std::rethrow_exception(error), Cancelled);
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_TRUE(takeFolders().empty()); // nothing was recorded, so nothing is kept
    EXPECT_TRUE(recorder->state().is(Kind::idle));
}

TEST_F(RecorderTest, PauseAndResumeShiftTheTakeClockExactly) {
    record(); // the first frame arrived before arming: the take clock starts at arming
    HostTime start = clock.now();
    // Recorded stretches of 6, 10 and 4 s make 20 s of take time; the pauses between them are 4
    // and 6 s.
    wait(6);
    recorder->pause();
    recorder->pause(); // while paused: nothing
    EXPECT_TRUE(recorder->state().is(Kind::paused));
    wait(4);
    recorder->resume();
    recorder->resume(); // while recording: nothing
    wait(10);
    recorder->pause();
    wait(6);
    recorder->resume();
    wait(4);
    // 30 s of wall time with pauses of 4 s and 6 s.
    EXPECT_EQ(clock.now() - start, fromSeconds(30));
    auto* cam = recorder->camera();
    // The options asked for no camera, so there is none to return.
    EXPECT_EQ(cam, nullptr);
    input.pointer = {80, 50};
    // One frame more than the 20 s, which is why the limits below carry an extra 1/60.
    loop.runFor(1.0 / 60);
    // The samples continue across both pauses without a gap and stop at 20 s of take time.
    auto samples = recorder->snapshot(0).cursor;
    // Twenty seconds at 60 samples a second are about 1200, so 1000 leaves some room but still
    // rules out a sparse list.
    ASSERT_GT(samples.size(), 1000u);
    // If a pause were not taken out of the sample times, a step of 4 or 6 s would show up here.
    for (std::size_t i = 1; i < samples.size(); ++i)
        ASSERT_LE(samples[i].t - samples[i - 1].t, 1.0 / 60 + 1e-6) << i;
    EXPECT_LE(samples.back().t, 20.0 + 1.0 / 60 + 1e-6);
    // The displayed clock is held only to a quarter of a second; the saved duration below has to
    // be exact.
    EXPECT_NEAR(recorder->clock().elapsed(), 20.0, 0.25);
    auto project = run(recorder->stop(Style{}));
    EXPECT_NEAR(project->recording.duration, 20.0 + 1.0 / 60, 1e-6);
}

TEST_F(RecorderTest, PublishedElapsedTime) {
    for (bool prompter : {false, true}) {
        SCOPED_TRACE(prompter);
        settings.set("velmo.prompter", prompter);
        record();
        std::vector<double> published;
        recorder->clock().onChange = [&] { published.push_back(recorder->clock().elapsed()); };
        wait(3);
        if (prompter) {
            // Four times a second over 3 s gives 12. Without the prompter, whole seconds are
            // enough.
            EXPECT_EQ(published.size(), 12u);
        } else {
            EXPECT_EQ(published, (std::vector<double>{1, 2, 3}));
        }
        // The callback refers to this round's vector, so it is removed before the vector goes out
        // of scope.
        recorder->clock().onChange = nullptr;
        run(recorder->discard(false));
        clock.advance(1);
    }
}

// Once a take is recording, stop() saves it. Before that there is nothing to save: idle gives an
// error, while preparing, prepared and counting down all end with Cancelled and leave no folder.
TEST_F(RecorderTest, StopIsRefusedWhenIdleAndCallsOffATakeThatHasNotBegun) {
    auto refused = [&] {
        try {
            run(recorder->stop(Style{}));
            return false;
        } catch (const VelmoError& e) {
            // Another message gives false, so a refusal for a different reason fails the check.
            return e.message() == "Not recording.";
        }
    };
    EXPECT_TRUE(refused()); // idle

    // Preparing, still waiting for the first picture: the preparation ends as if cancelled.
    std::exception_ptr prepared;
    bool preparing = true;
    spawn(recorder->prepare(displayOptions(true)), [&](std::exception_ptr e) {
        prepared = e;
        preparing = false;
    });
    ASSERT_TRUE(loop.runUntil([&] { return streamStarted(); }));
    EXPECT_THROW(run(recorder->stop(Style{})), Cancelled);
    EXPECT_TRUE(recorder->state().is(Kind::idle));
    EXPECT_TRUE(takeFolders().empty());
    // stop() may return before the spawned prepare() has ended, and its error can be read only
    // after that.
    ASSERT_TRUE(loop.runUntil([&] { return !preparing; }));
    EXPECT_THROW(std::rethrow_exception(prepared), Cancelled);
    EXPECT_EQ(screen.streamsStopped(), 1);

    // Prepared, before begin(): nothing is kept either.
    prepare(displayOptions(true));
    EXPECT_THROW(run(recorder->stop(Style{})), Cancelled);
    EXPECT_TRUE(recorder->state().is(Kind::idle));
    EXPECT_TRUE(takeFolders().empty());
    // The count runs on through the whole test: one stopped stream for each take that is called
    // off, up to three at the end.
    EXPECT_EQ(screen.streamsStopped(), 2);
    run(recorder->begin()); // too late to begin: nothing happens
    EXPECT_TRUE(recorder->state().is(Kind::idle));

    prepare(displayOptions(true));
    bool done = false;
    spawn(recorder->begin(), [&](std::exception_ptr) { done = true; });
    loop.runUntil([&] { return recorder->state().is(Kind::countdown); });
    // Counting down: the take is called off before it begins and leaves nothing behind.
    EXPECT_THROW(run(recorder->stop(Style{})), Cancelled);
    EXPECT_TRUE(recorder->state().is(Kind::idle));
    loop.runUntil([&] { return done; });
    // Asked again once begin() has ended, to show that the countdown didn't go on into recording.
    EXPECT_TRUE(recorder->state().is(Kind::idle));
    EXPECT_TRUE(takeFolders().empty());
    EXPECT_EQ(screen.streamsStopped(), 3);
    EXPECT_EQ(power.active(), 0);
}

// relaunch() takes two callbacks, one that saves pending edits and one that exits. While
// recording, neither may be called; once idle, the exit depends on the save not throwing.
TEST_F(RecorderTest, RelaunchIsRefusedWhileRecording) {
    record();
    bool flushed = false, exited = false;
    EXPECT_THROW(recorder->relaunch([&] { flushed = true; }, [&](int) { exited = true; }),
                 VelmoError);
    EXPECT_FALSE(flushed);
    EXPECT_FALSE(exited);
    run(recorder->discard(false));
    // A failed save of pending edits stops the relaunch.
    EXPECT_THROW(
        recorder->relaunch([] { throw VelmoError("Couldn't save."); }, [&](int) { exited = true; }),
        VelmoError);
    // Turns the loop for a moment, so that an exit put off until later would show as well.
    loop.runFor(0.1);
    EXPECT_FALSE(exited);
}

TEST_F(RecorderTest, EndingTheProgramWhileRecordingKeepsTheTakeForRecovery) {
    record();
    auto folder = *recorder->folder();
    wait(1);
    // Destroys the recorder with neither stop() nor discard(), as when the program ends in the
    // middle of a take. The movie has to survive, and the lock must be free for the next start's
    // recovery.
    recorder.reset();
    EXPECT_TRUE(std::filesystem::exists(folder / "screen.mov"));
    EXPECT_FALSE(TakeLock::isHeld(folder));
}

TEST_F(RecorderTest, StreamConfigurationFromTheTarget) {
    struct Case {
        const char* name;
        RecordOptions::Source source;
        Rect display;
        double scale;
        int width, height;
        // Empty when the whole display or window is captured, set only for an area.
        std::optional<Rect> sourceRect;
    };
    // Sizes are in pixels and made even: 1511.5 × 2 = 3023 becomes 3022. A window takes its own
    // size, not the display's. An area is first widened to whole points: 10.4 to 110.6 becomes 10
    // to 111, so 101 points or 202 pixels, and 20.6 to 70.7 becomes 20 to 71, so 51 points or 102
    // pixels. What sticks out of the display is cut off: -10 to 90 leaves 0 to 90.
    const Case cases[] = {
        {"display", RecordOptions::Source::display(1), {{0, 0}, {1512, 982}}, 2, 3024, 1964, {}},
        {"odd pixels",
         RecordOptions::Source::display(1),
         {{0, 0}, {1511.5, 982}},
         2,
         3022,
         1964,
         {}},
        {"window", RecordOptions::Source::window(7), {{0, 0}, {1280, 800}}, 1, 640, 480, {}},
        {"area",
         RecordOptions::Source::area(1, {{10.4, 20.6}, {100.2, 50.1}}),
         {{0, 0}, {1280, 800}},
         2,
         202,
         102,
         Rect{{10, 20}, {101, 51}}},
        {"clipped area",
         RecordOptions::Source::area(1, {{-10, -10}, {100, 100}}),
         {{0, 0}, {1280, 800}},
         1,
         90,
         90,
         Rect{{0, 0}, {90, 90}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        screen.contentValue.displays[0].frame = c.display;
        screen.contentValue.displays[0].scale = c.scale;
        RecordOptions o = displayOptions();
        o.source = c.source;
        prepare(o);
        // A reference into the stream's own data, so it is used only before discard().
        const auto& config = screen.lastStream()->config;
        EXPECT_EQ(config.width, c.width);
        EXPECT_EQ(config.height, c.height);
        EXPECT_EQ(config.sourceRect, c.sourceRect);
        EXPECT_EQ(config.frameRate, 60);
        // The pointer stays out of the picture, as its positions are sampled separately during the
        // take.
        EXPECT_FALSE(config.showsCursor);
        EXPECT_EQ(recorder->isArea(), c.sourceRect.has_value());
        run(recorder->discard(false));
    }
}

TEST_F(RecorderTest, CaptureRateAndSoundTracks) {
    // Differs from the 60 that streams get without this setting, so the check shows that the
    // setting is really read.
    settings.set("velmo.captureFPS", 30);
    struct Case {
        bool system, mic;
        // The order counts: system sound comes before the microphone when both are recorded.
        std::vector<std::string> tracks;
    };
    for (const auto& c : {Case{false, false, {}}, Case{false, true, {"mic"}},
                          Case{true, true, {"system", "mic"}}}) {
        RecordOptions o = displayOptions();
        o.systemAudio = c.system;
        o.mic = c.mic;
        prepare(o);
        EXPECT_EQ(screen.lastStream()->config.frameRate, 30);
        EXPECT_EQ(screen.lastStream()->config.captureMicrophone, c.mic);
        EXPECT_EQ(screen.lastStream()->config.capturesAudio, c.system);
        EXPECT_EQ(recorder->audioTracks(), c.tracks);
        run(recorder->discard(false));
    }
}

TEST_F(RecorderTest, DisplayAndAreaFiltersLeaveOutThisProcessAndHiddenApps) {
    // Stray commas must not add an empty identifier, which would show up in the exact lists below.
    settings.set("velmo.hiddenApps", ",org.example.editor,,org.absent");
    auto own = static_cast<std::int64_t>(::getpid());
    for (auto source : {RecordOptions::Source::display(1),
                        RecordOptions::Source::area(1, {{0, 0}, {100, 100}})}) {
        RecordOptions o = displayOptions();
        o.source = source;
        prepare(o);
        const auto& filter = screen.lastStream()->filter;
        // This process even before it shows a window; running hidden apps by process, and every
        // hidden identifier, so their windows opened later stay out too.
        EXPECT_EQ(filter.excludedApplications, (std::vector<std::int64_t>{own, 4242}));
        // The identifiers come out sorted, not in the order of the setting, where the editor
        // stands first.
        EXPECT_EQ(filter.excludedAppIDs,
                  (std::vector<std::string>{"org.absent", "org.example.editor"}));
        run(recorder->discard(false));
    }
    RecordOptions o = displayOptions();
    // A window capture takes just that window, so there is nothing to leave out, although the
    // setting still names hidden apps.
    o.source = RecordOptions::Source::window(7);
    prepare(o);
    EXPECT_TRUE(screen.lastStream()->filter.excludedApplications.empty());
    EXPECT_TRUE(screen.lastStream()->filter.excludedAppIDs.empty());
    run(recorder->discard(false));
}

// hiddenApps() needs only the settings, so this test does without the recorder fixture.
TEST(RecorderDevices, HiddenAppsSplitAtCommas) {
    TempDir dir;
    Settings settings(dir / "s.json");
    EXPECT_TRUE(Recorder::hiddenApps(settings).empty());
    settings.set("velmo.hiddenApps", "org.a,,org.b,");
    EXPECT_EQ(Recorder::hiddenApps(settings), (std::set<std::string>{"org.a", "org.b"}));
    // Only commas separate. The space stays part of the second name, so " org.b" is not the same
    // entry as "org.b".
    settings.set("velmo.hiddenApps", "org.a, org.b");
    EXPECT_EQ(Recorder::hiddenApps(settings), (std::set<std::string>{"org.a", " org.b"}));
}

} // namespace
} // namespace velmo::test
