// Recording on a Wayland desktop: the portal's screen cast of a headless sway output, read from
// PipeWire, with the sound server's sound.

#include "capture/real_capture_fixture.h"
#include "model/json.h"
#include "model/project.h"
#include "platform/capture/setup_checks.h"
#include "platform/media/media_probe.h"
#include "platform/wayland/portal_screen_cast.h"
#include "platform/wayland/wayland_screen_capture.h"
#include "support/child_process.h"
#include "test_paths.h"

#include <cstdlib>
#include <fstream>
#include <numeric>

namespace velmo {
namespace {

// Records on a headless sway desktop whose portal shares through `backend`.
class WaylandCaptureBase : public test::RealCapture {
protected:
    void startDesktop(test::WaylandSession::Backend backend) {
        test::WaylandSession::Options options;
        options.backend = backend;
        options.screenCastProgram = VELMO_FAKE_SCREENCAST;
        options.screenCastControl = control();
        wayland_ = options;
        RealCapture::SetUp();
    }

    // Records `seconds` of the first display (or the window the desktop's dialog offers); the
    // take.
    Project::Ptr record(double seconds, bool sound, bool window = false) {
        RecordOptions options;
        options.source =
            window ? RecordOptions::Source::window(RecordOptions::Source::kChosenByDesktop)
                   : RecordOptions::Source::display(firstDisplay());
        options.mic = sound;
        options.systemAudio = sound;
        EXPECT_EQ(test::messageOf(run(recorder_->prepare(options))), "") << waylandSession_->logs();
        EXPECT_EQ(test::messageOf(run(recorder_->begin())), "");
        loop_.runFor(seconds);
        std::optional<Project::Ptr> project;
        EXPECT_EQ(test::messageOf(run(recorder_->stop(Style{}), &project)), "");
        return project ? *project : nullptr;
    }

    // The picture at `seconds`, as 64 × 36 grey levels.
    std::string frameAt(const std::filesystem::path& movie, double seconds) {
        auto r = test::runCapturing({"ffmpeg", "-v", "error", "-ss", std::to_string(seconds), "-i",
                                     movie.string(), "-frames:v", "1", "-vf",
                                     "scale=64:36,format=gray", "-f", "rawvideo", "-"});
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    }

    // Checks that the take's movie shows a picture that is neither black nor frozen.
    void expectMovingPicture(const Project& take) {
        auto movie = take.folder() / "screen.mov";
        auto early = frameAt(movie, 1), late = frameAt(movie, take.recording.duration - 1);
        ASSERT_EQ(early.size(), 64u * 36u);
        ASSERT_EQ(late.size(), early.size());
        EXPECT_GT(meanLevel(early), 20);
        int changed = 0;
        for (std::size_t i = 0; i < early.size(); ++i)
            changed += std::abs(int(std::uint8_t(early[i])) - int(std::uint8_t(late[i]))) > 16;
        EXPECT_GT(changed, 20);
    }

    void expectExports(const Project& take);

    // What the test backend does differently from the next session on (see its header).
    std::filesystem::path control() const { return dir_ / "backend-control"; }
    void behave(const std::string& lines) { std::ofstream(control()) << lines; }

    static double meanLevel(const std::string& grey) {
        return grey.empty() ? 0
                            : std::accumulate(grey.begin(), grey.end(), 0.0, [](double s, char c) {
                                  return s + std::uint8_t(c);
                              }) / double(grey.size());
    }
};

// The real portal in front of a test backend whose monitor sends its pointer as metadata.
class WaylandCapture : public WaylandCaptureBase {
protected:
    void SetUp() override { startDesktop(test::WaylandSession::Backend::testProgram); }
};

// The wlroots portal of the desktop itself, showing a moving test pattern.
class WaylandDesktopCapture : public WaylandCaptureBase {
protected:
    void SetUp() override {
        bool renderNode = false;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec))
            renderNode |= e.path().filename().string().rfind("renderD", 0) == 0;
        if (!renderNode)
            GTEST_SKIP() << "xdg-desktop-portal-wlr 0.7 starts a screen cast only on a machine "
                            "with a GPU render node (/dev/dri/renderD*), which this one lacks";
        startDesktop(test::WaylandSession::Backend::wlroots);
        if (IsSkipped() || HasFatalFailure()) return;
        pattern_ = waylandSession_->launch(
            {"ffplay", "-v", "error", "-an", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30"},
            "pattern.log");
        bool shown = false;
        for (int i = 0; i < 600 && !shown && pattern_->running(); ++i) {
            auto tree = waylandSession_->sway({"-t", "get_tree"});
            shown = tree.output.find("\"pid\": " + std::to_string(pattern_->pid())) !=
                    std::string::npos;
            if (!shown) loop_.runFor(0.05);
        }
        ASSERT_TRUE(shown) << "the test pattern's window did not appear";
    }

    std::unique_ptr<test::ChildProcess> pattern_;
};

TEST_F(WaylandCapture, RecordsTheSharedMonitorWithSoundPointerAndAMovingPicture) {
    auto offer = wayland::PortalScreenCast::offer();
    ASSERT_TRUE(offer.available && offer.monitors && offer.cursorData);
    auto take = record(5, true);
    ASSERT_TRUE(take);
    const auto& rec = take->recording;
    EXPECT_EQ(rec.pixelSize, (Size{1280, 720}));
    auto info = probeMedia(take->folder() / "screen.mov");
    ASSERT_TRUE(info.hasVideo());
    EXPECT_NEAR(info.firstVideo()->duration, rec.duration, 0.5);
    EXPECT_EQ(info.audioTracks().size(), 2u);
    EXPECT_EQ(rec.audioTracks, (std::vector<std::string>{"system", "mic"}));
    expectMovingPicture(*take);

    // The backend's pointer walks right along y = 300 of 720, and its picture is kept.
    ASSERT_GT(rec.cursor.size(), 60u);
    EXPECT_NEAR(rec.cursor.back().y, 300.0 / 720, 0.01);
    EXPECT_NEAR(rec.cursor.front().y, 300.0 / 720, 0.01);
    EXPECT_GT(rec.cursor.back().x, rec.cursor.front().x);
    ASSERT_TRUE(rec.cursorShapes && !rec.cursorShapes->empty());
    EXPECT_TRUE(std::filesystem::exists(take->folder() / rec.cursorShapes->at(0).file));
    EXPECT_TRUE(rec.clicks.empty()); // Wayland shows no other application's clicks

    expectExports(*take);
}

TEST_F(WaylandCapture, RecordsTheWindowTheDesktopsDialogChose) {
    ASSERT_TRUE(recorder_->desktopChoosesWindows());
    ASSERT_TRUE(wayland::PortalScreenCast::offer().windows);
    auto monitorToken = "monitor-choice";
    settings_->set(wayland::WaylandScreenCapture::kRestoreTokenSetting, monitorToken);
    auto take = record(3, true, true);
    ASSERT_TRUE(take);
    EXPECT_NE(waylandSession_->logs().find("a window was chosen"), std::string::npos);
    // The window's own size, from its first picture: this backend doesn't say it.
    const auto& rec = take->recording;
    EXPECT_EQ(rec.pixelSize, (Size{640, 480}));
    EXPECT_EQ(rec.pointSize, (Size{640, 480}));
    expectMovingPicture(*take);
    // The window's pointer, in the window: y = 200 of 480.
    ASSERT_GT(rec.cursor.size(), 30u);
    EXPECT_NEAR(rec.cursor.back().y, 200.0 / 480, 0.01);
    EXPECT_GT(rec.cursor.back().x, rec.cursor.front().x);
    // A window is chosen afresh each time; the monitor's remembered choice stays.
    EXPECT_EQ(settings_->getString(wayland::WaylandScreenCapture::kRestoreTokenSetting, ""),
              monitorToken);
    expectExports(*take);
}

// The take opens and exports like any other.
void WaylandCaptureBase::expectExports(const Project& take) {
    const auto& rec = take.recording;
    auto out = dir_ / "export.mp4";
    auto exported = test::runCapturing({VELMO_BINARY, "--cli", "export", take.folder().string(),
                                        "--preset", "small", "--out", out.string()},
                                       {"VELMO_LIBRARY=" + library().string(),
                                        "VELMO_CONFIG_DIR=" + dir_.path().string(),
                                        "QT_QPA_PLATFORM=offscreen"},
                                       std::chrono::minutes(5));
    ASSERT_EQ(exported.status, 0) << exported.output;
    auto movie = probeMedia(out);
    ASSERT_TRUE(movie.hasVideo());
    EXPECT_NEAR(movie.firstVideo()->duration, rec.duration, 0.5);
}

TEST_F(WaylandCapture, ASecondRecordingRestoresTheFirstChoice) {
    ASSERT_TRUE(record(1, false));
    auto token =
        settings_->getString(wayland::WaylandScreenCapture::kRestoreTokenSetting, std::string());
    ASSERT_FALSE(token.empty()) << waylandSession_->logs();
    auto before = waylandSession_->logs();
    EXPECT_EQ(before.find("restore data received"), std::string::npos);

    ASSERT_TRUE(record(1, false));
    // The portal handed the backend the first choice, so nobody was asked again; a token is
    // good for one session, so a new one was kept.
    EXPECT_NE(waylandSession_->logs().find("restore data received"), std::string::npos);
    auto next =
        settings_->getString(wayland::WaylandScreenCapture::kRestoreTokenSetting, std::string());
    EXPECT_FALSE(next.empty());
}

// GNOME offers a fixed 384 × 384 for the pointer's picture; others a small fixed size or a
// range. Each gives a cursor track and the pointer's picture at its own size.
TEST_F(WaylandCapture, TakesThePointerAtWhateverCursorSizeTheDesktopOffers) {
    struct Case {
        const char* control;
        int fixedSide; // 0: a range, whose size the two sides settle on
        int most;
    } cases[] = {{"cursor fixed 16", 16, 16},
                 {"cursor fixed 384", 384, 384},
                 {"cursor range 384", 0, 384},
                 {"cursor range 1024", 0, 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        behave(c.control);
        auto take = record(1.5, false);
        ASSERT_TRUE(take);
        const auto& rec = take->recording;
        EXPECT_GT(rec.cursor.size(), 20u);
        ASSERT_TRUE(rec.cursorShapes && !rec.cursorShapes->empty()) << waylandSession_->logs();
        const auto& shape = rec.cursorShapes->front();
        if (c.fixedSide) {
            EXPECT_EQ(shape.w, c.fixedSide) << waylandSession_->logs();
        }
        EXPECT_GT(shape.w, 0);
        EXPECT_LE(shape.w, c.most);
        EXPECT_TRUE(std::filesystem::exists(take->folder() / shape.file));
    }
}

TEST_F(WaylandCapture, ADeclinedShareRecordsNothingAndSaysSo) {
    behave("decline");
    RecordOptions options;
    options.source = RecordOptions::Source::display(firstDisplay());
    EXPECT_EQ(test::messageOf(run(recorder_->prepare(options))),
              "Screen sharing was not allowed, so nothing was recorded.");
    EXPECT_TRUE(recorder_->state().is(Recorder::State::Kind::idle));
    EXPECT_TRUE(test::namesIn(library()).empty());
}

// The permissions check claims the screen only once a cast showed it, and says why the last one
// failed; a refusal in the desktop's dialog is no failure of the desktop.
TEST_F(WaylandCapture, TheSetupCheckClaimsTheScreenOnlyOnceACastShowedIt) {
    auto checks = SetupChecks::system(*settings_, dir_ / "dev");
    using Access = SetupReport::Access;
    EXPECT_EQ(checks->probe().screen.access, Access::notAskedYet);

    behave("fail");
    RecordOptions options;
    options.source = RecordOptions::Source::display(firstDisplay());
    EXPECT_EQ(test::messageOf(run(recorder_->prepare(options))),
              "The desktop couldn't start sharing the screen.");
    auto failed = checks->probe().screen;
    EXPECT_EQ(failed.access, Access::notAllowed);
    EXPECT_EQ(failed.fix, "The last recording failed: The desktop couldn't start sharing the "
                          "screen. Record asks the desktop again.");

    behave("");
    ASSERT_TRUE(record(1, false));
    EXPECT_EQ(checks->probe().screen, (SetupReport::Row{Access::allowed, {}}));
    behave("decline");
    EXPECT_NE(test::messageOf(run(recorder_->prepare(options))), "");
    EXPECT_EQ(checks->probe().screen.access, Access::allowed);
}

// The desktop stops sharing in the middle (its "stop sharing" button, or the shared monitor
// went away): the recording ends, and what was recorded is kept.
TEST_F(WaylandCapture, ADesktopThatStopsSharingEndsTheRecordingAndKeepsTheTake) {
    behave("close 45"); // 1.5 s at 30 pictures a second
    std::optional<std::string> failure;
    recorder_->onFailure = [&](std::exception_ptr e) { failure = test::messageOf(e); };
    RecordOptions options;
    options.source = RecordOptions::Source::display(firstDisplay());
    ASSERT_EQ(test::messageOf(run(recorder_->prepare(options))), "");
    ASSERT_EQ(test::messageOf(run(recorder_->begin())), "");
    ASSERT_TRUE(loop_.runUntil([&] { return failure.has_value(); }, 60)) << waylandSession_->logs();
    EXPECT_EQ(*failure, "The desktop stopped sharing the screen. What was recorded until then "
                        "was saved.");
    ASSERT_TRUE(recorder_->keptTake());
    EXPECT_GT(recorder_->keptTake()->recording.duration, 0.5);
    EXPECT_TRUE(recorder_->state().is(Recorder::State::Kind::idle));
}

TEST_F(WaylandDesktopCapture, RecordsTheDesktopsOutput) {
    auto take = record(5, false);
    ASSERT_TRUE(take);
    EXPECT_EQ(take->recording.pixelSize, (Size{1280, 720}));
    expectMovingPicture(*take);
}

} // namespace
} // namespace velmo
