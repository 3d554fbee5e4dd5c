// The real velmo records on a private desktop (Xvfb + openbox + PulseAudio null sink), started
// from the Recording menu through the new-recording sheet; the command line then lists and
// exports each new take.

#include "model/project_file.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desktop.h"
#include "recording_app.h"
#include "support/record_command.h"
#include "support/take_fixture.h"
#include "test_paths.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

class RecordingApp : public RecordingAppTest {
protected:
    void SetUp() override { startSession(); }

    // Starts velmo and opens the sheet with Recording ▸ Start Recording (no saved request).
    std::string openSheet() {
        if (!launchVelmo()) return {};
        session->key(mainWindow, "alt+r");
        session->xdotool({"key", "Return"});
        auto sheet = session->waitForWindow("New recording", 30s);
        EXPECT_TRUE(sheet) << "no new-recording sheet\n" << log();
        return sheet.value_or("");
    }

    // Waits for the recording to run with every window of ours gone, lets it run, stops it with
    // `velmo record stop` and waits for the saved take; then quits. With `stopAgain`, a stop,
    // pause and resume with nothing recording fail, with the app idle and with none running.
    std::filesystem::path recordAndStop(bool stopAgain = false) {
        const auto take = waitForRecording();
        if (take.empty()) return {};
        std::this_thread::sleep_for(3s);
        auto stop = recordCommand("stop", session->env());
        EXPECT_EQ(stop.status, 0) << stop.output;
        EXPECT_TRUE(saved(take)) << "the take was not saved\n" << log();
        if (stopAgain) nothingRecords("the app idle");
        quit();
        if (stopAgain) nothingRecords("no app");
        return take;
    }

    // A script can tell that its stop, pause or resume did nothing.
    void nothingRecords(const std::string& when) {
        for (const char* verb : {"stop", "pause", "resume"}) {
            auto r = recordCommand(verb, session->env());
            EXPECT_EQ(r.status, 1) << verb << " with " << when;
            EXPECT_EQ(r.output, "velmo: Not recording.\n") << verb << " with " << when;
        }
    }

    // The command line lists the new take and exports it into a movie with picture and sound.
    void listedAndExported(const std::filesystem::path& take) {
        auto list = runCapturing({VELMO_BINARY, "--cli", "list"}, session->env());
        ASSERT_EQ(list.status, 0) << list.output;
        EXPECT_NE(list.output.find(take.filename().string()), std::string::npos) << list.output;
        const auto out = session->home() / (take.filename().string() + ".mp4");
        auto exported = runCapturing(
            {VELMO_BINARY, "--cli", "export", take.filename().string(), "--out", out.string()},
            session->env(), std::chrono::minutes(5)); // a busy machine exports slowly
        ASSERT_EQ(exported.status, 0) << exported.output;
        EXPECT_NE(streamKinds(out).find("video"), std::string::npos);
    }
};

TEST_F(RecordingApp, RecordsADisplayFromTheRecordingMenu) {
    writeSettings(R"({"velmo.countdown":false,"velmo.allowLinks":true})");
    auto sheet = openSheet();
    ASSERT_FALSE(sheet.empty());
    auto g = session->geometry(mainWindow);
    ASSERT_TRUE(g);
    std::this_thread::sleep_for(1s); // the preview still and the setup checks land
    session->shot(sheet, "e2e-new-recording");
    session->key(sheet, "Return");
    auto take = recordAndStop(true);
    ASSERT_FALSE(take.empty());

    const auto movie = take / "screen.mov";
    const std::string kinds = streamKinds(movie);
    EXPECT_NE(kinds.find("video"), std::string::npos) << kinds;
    EXPECT_NE(kinds.find("audio"), std::string::npos) << kinds;
    EXPECT_GT(movieDuration(movie), 1.0);

    // The first frame shows none of the main window: where it stood, only the empty desktop.
    const auto first = firstFrame(movie, take / "first.rgb", 1600, 1000);
    ASSERT_FALSE(first.rgb.empty());
    const auto where = first.sample(g->x, g->y, g->width, g->height, first.at(0, 0), 12, 4);
    ASSERT_GT(where.taken, 1000u);
    EXPECT_GE(where.share(), 0.99) << where.alike << " of " << where.taken;
    listedAndExported(take);
}

// The app quits (TERM, as at a logout) while a start from the command line is being prepared or
// counted down: no take folder stays, and the command says the start was called off because the
// app quit, with status 1.
TEST_F(RecordingApp, AQuitDuringAStartLeavesNoTakeAndTheCommandSaysWhy) {
    x11::Connection x(session->display());
    const auto displayID = x11::Desktop(x).monitors().front().id;
    // A countdown as long as a test can take: the take never begins before the quit.
    writeSettings(
        R"({"velmo.allowLinks":true,"velmo.countdownSeconds":3600,"velmo.lastCapture":{"source":{"display":{"_0":)" +
        std::to_string(displayID) +
        R"(}},"mic":false,"systemAudio":false,"camera":false,"countdown":true}})");
    ASSERT_TRUE(launchVelmo());
    const auto output = session->home().parent_path() / "record-start.log";
    ChildProcess start({VELMO_BINARY, "--cli", "record", "start"}, {session->env(), output, {}});
    // Its folder made, the take is being prepared.
    ASSERT_TRUE(pollUntil([&] { return !takeFolders(session->library()).empty(); }, 60s)) << log();
    ::kill(velmo->pid(), SIGTERM);
    EXPECT_EQ(velmo->wait(60s), 0) << log();
    EXPECT_EQ(start.wait(60s), 1);
    std::ifstream in(output);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "velmo: The recording was called off because Brisora Recorder quit.\n");
    EXPECT_TRUE(takeFolders(session->library()).empty()) << "a take folder stayed";
}

TEST_F(RecordingApp, RecordsAnAreaPickedWithTheMouse) {
    writeSettings(
        R"({"velmo.countdown":false,"velmo.allowLinks":true,"velmo.mode":"area","velmo.mic":false,"velmo.sys":false})");
    // A red window that the main window covers: the picker shows it as the screen will.
    ChildProcess covered({"xmessage", "-name", "covered", "-bg", "red", "-fg", "red", "-geometry",
                          "300x200+500+300", "covered"},
                         {session->env(), session->home().parent_path() / "covered.log", {}});
    ASSERT_TRUE(session->waitForWindow("covered", 20s));
    auto sheet = openSheet();
    ASSERT_FALSE(sheet.empty());
    session->xdotool({"windowsize", "--sync", mainWindow, "100%", "100%"});
    const auto main = session->geometry(mainWindow);
    ASSERT_TRUE(main);
    ASSERT_TRUE(main->x < 520 && main->y < 320 && main->x + main->width > 780 &&
                main->y + main->height > 480)
        << "the main window doesn't cover the red window";
    session->shot(sheet, "e2e-area-sheet");
    session->key(sheet, "alt+a");
    ASSERT_TRUE(session->waitForWindow("Choose the area to record", 30s)) << "no area picker";
    std::this_thread::sleep_for(1s); // the picker takes the keyboard and the mouse
    const auto raw = session->home().parent_path() / "picker.rgb";
    ASSERT_EQ(runCapturing({"import", "-window", "root", "-depth", "8", "rgb:" + raw.string()},
                           session->env())
                  .status,
              0);
    const Pixels picker = readRaw(raw, 1600, 1000);
    ASSERT_FALSE(picker.rgb.empty());
    // The red under the picker's dimming.
    const unsigned char dimmedRed[] = {166, 0, 0};
    EXPECT_GT(picker.sample(540, 340, 220, 120, dimmedRed, 60, 4).share(), 0.9);
    // The picture follows the screen beneath: the red window moved under the picker shows where
    // it went.
    const auto red = session->waitForWindow("covered", 5s);
    ASSERT_TRUE(red);
    session->xdotool({"windowmove", *red, "1000", "600"});
    EXPECT_TRUE(pollUntil(
        [&] {
            runCapturing({"import", "-window", "root", "-depth", "8", "rgb:" + raw.string()},
                         session->env());
            const Pixels moved = readRaw(raw, 1600, 1000);
            return !moved.rgb.empty() &&
                   moved.sample(1040, 640, 220, 120, dimmedRed, 60, 4).share() > 0.9 &&
                   moved.sample(540, 340, 220, 120, dimmedRed, 60, 4).share() < 0.1;
        },
        30s))
        << "the picker's picture stayed as it was";
    session->xdotool({"mousemove", "200", "150", "mousedown", "1"});
    session->xdotool({"mousemove", "450", "300"});
    session->xdotool({"mousemove", "700", "450", "mouseup", "1"});
    session->shot("root", "e2e-area-picker");
    session->xdotool({"key", "KP_Enter"});
    auto back = session->waitForWindow("New recording", 20s);
    ASSERT_TRUE(back) << "the sheet did not come back\n" << log();
    std::string stored;
    // The sheet stores its settings one key at a time.
    EXPECT_TRUE(pollUntil(
        [&] {
            std::ifstream in(session->settingsFile());
            stored.assign(std::istreambuf_iterator<char>(in), {});
            return stored.find("\"200,200.0,150.0,500.0,300.0\"") != std::string::npos ||
                   stored.find(",200.0,150.0,500.0,300.0\"") != std::string::npos;
        },
        20s))
        << stored;
    session->shot(*back, "e2e-area-chosen");
    session->key(*back, "Return");
    auto take = recordAndStop();
    ASSERT_FALSE(take.empty());

    auto probe =
        runCapturing({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                      "stream=width,height", "-of", "csv=p=0", (take / "screen.mov").string()});
    ASSERT_EQ(probe.status, 0) << probe.output;
    EXPECT_EQ(probe.output.substr(0, 7), "500,300") << probe.output;
    listedAndExported(take);
}

// The test-pattern camera with the microphone, as a camera take.
TEST_F(RecordingApp, RecordsTheCameraWithTheMicrophone) {
    writeSettings(
        R"({"velmo.countdown":false,"velmo.allowLinks":true,"velmo.camTestPattern":true,"velmo.mode":"camera","velmo.cam":true,"velmo.camID":"test-pattern","velmo.sys":false})");
    auto sheet = openSheet();
    ASSERT_FALSE(sheet.empty());
    std::this_thread::sleep_for(1s);
    session->shot(sheet, "e2e-camera-sheet");
    session->key(sheet, "Return");
    auto take = recordAndStop();
    ASSERT_FALSE(take.empty());

    const std::string kinds = streamKinds(take / "screen.mov");
    EXPECT_NE(kinds.find("video"), std::string::npos) << kinds;
    EXPECT_NE(kinds.find("audio"), std::string::npos) << kinds;

    listedAndExported(take);
}

// The mode buttons are one choice to assistive technology: in Window mode, Display's own action
// picks Display, the sheet shows the display's page, and Record records the display.
TEST_F(RecordingApp, TheModeButtonsActionPicksTheModeAndRecordFollows) {
    if (runCapturing({"/usr/bin/python3", "-c", "import pyatspi"}).status != 0)
        GTEST_SKIP() << "python3-pyatspi is not installed";
    writeSettings(
        R"({"velmo.countdown":false,"velmo.allowLinks":true,"velmo.mode":"window","velmo.mic":false,"velmo.sys":false})");
    // A window to record, so that Window mode could record one.
    ChildProcess other({"xmessage", "-geometry", "300x120+200+600", "other"},
                       {session->env(), session->home().parent_path() / "xmessage.log", {}});
    ASSERT_TRUE(session->waitForWindow("xmessage", 20s));
    ASSERT_TRUE(launchVelmo(true));
    session->key(mainWindow, "alt+r");
    session->xdotool({"key", "Return"});
    auto sheet = session->waitForWindow("New recording", 30s);
    ASSERT_TRUE(sheet) << "no new-recording sheet\n" << log();

    const std::string windowNote = "Only this window is recorded";
    auto labels = [&] { return session->accessible({"names", "label"}).output; };
    ASSERT_TRUE(pollUntil([&] { return labels().find(windowNote) != std::string::npos; }, 30s))
        << "the window's page is not shown\n"
        << labels();

    ASSERT_EQ(session->accessible("press", "Display", "radio button").status, 0)
        << "no Display segment";
    EXPECT_TRUE(pollUntil([&] { return labels().find(windowNote) == std::string::npos; }, 30s))
        << "the window's page still shows\n"
        << labels();
    std::string stored;
    EXPECT_TRUE(pollUntil(
        [&] {
            stored = readText(session->settingsFile());
            return stored.find(R"("velmo.mode":"display")") != std::string::npos;
        },
        20s))
        << stored;
    session->shot(*sheet, "e2e-mode-picked-by-its-action");

    session->key(*sheet, "Return");
    auto take = recordAndStop();
    ASSERT_FALSE(take.empty());
    const Recording recorded = ProjectFile::decode(readText(take / "project.json")).recording;
    EXPECT_EQ(recorded.pixelSize.width, 1600) << "the whole display, not the window";
    EXPECT_EQ(recorded.pixelSize.height, 1000);
}

} // namespace
} // namespace velmo::test
