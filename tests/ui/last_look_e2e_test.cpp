// The look new recordings start with, in the real velmo on a private desktop: an imported movie
// starts without camera bubble or frame, and editing it must not hand that look to the next
// recording.

#include "model/project.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desktop.h"
#include "recording_app.h"
#include "support/media_fixture.h"
#include "test_paths.h"
#include "ui_test_support.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

class LastLookApp : public RecordingAppTest {
protected:
    void SetUp() override {
        uiApp();
        startSession();
    }

    // Records the display with the test-pattern camera for a moment; the saved take.
    std::filesystem::path recordWithCamera() {
        const std::size_t before = takeFolders(session->library()).size();
        session->xdotool({"key", "super+shift+r"});
        const auto take = waitForRecording(before);
        if (take.empty()) return {};
        // Until the camera's movie holds pictures, so the take has a camera.
        EXPECT_TRUE(pollUntil([&] { return holdsFragment(take / "camera.mov"); }, 60s)) << log();
        session->xdotool({"key", "super+shift+s"});
        EXPECT_TRUE(saved(take)) << "the take was not saved\n" << log();
        return take;
    }
};

TEST_F(LastLookApp, EditingAnImportLeavesTheLookOfNewRecordingsAlone) {
    if (!session) return;
    x11::Connection x(session->display());
    const std::uint32_t display = x11::Desktop(x).monitors().front().id;
    writeSettings(R"({"velmo.camTestPattern":true,"velmo.lastCapture":{"source":{"display":)"
                  R"({"_0":)" +
                  std::to_string(display) +
                  R"(}},"mic":false,"systemAudio":false,"camera":true,)"
                  R"("cameraID":"test-pattern","countdown":false}})");
    ASSERT_TRUE(launchVelmo());
    const auto first = recordWithCamera();
    ASSERT_FALSE(first.empty());
    const auto recorded = Project::load(first);
    ASSERT_TRUE(recorded && recorded->recording.hasCamera);
    const Style chosen = recorded->edit().style;
    ASSERT_TRUE(chosen.cam.show);

    // An import opens in the editor; a callout added there is saved with the import's look.
    const auto movie = session->home() / "clip.mov";
    writePatternMovie(movie);
    const std::size_t before = takeFolders(session->library()).size();
    session->key(mainWindow, "ctrl+o");
    const auto dialog = session->waitForWindow("Import Video", 20s);
    ASSERT_TRUE(dialog) << log();
    session->xdotool({"type", "--delay", "20", movie.string()});
    session->xdotool({"key", "Return"});
    ASSERT_TRUE(pollUntil([&] { return takeFolders(session->library()).size() > before; }, 120s));
    const auto imported = takeFolders(session->library()).back();
    ASSERT_TRUE(pollUntil(
        [&] {
            const auto take = Project::load(imported);
            if (!take) return false;
            if (!take->edit().annotations.empty()) return true;
            session->key(mainWindow, "t");
            return false;
        },
        60s))
        << log();
    ASSERT_TRUE(Project::load(imported));

    // The next recording shows its bubble in the look chosen for recordings.
    const auto second = recordWithCamera();
    ASSERT_FALSE(second.empty());
    const auto next = Project::load(second);
    ASSERT_TRUE(next && next->recording.hasCamera);
    const Style& look = next->edit().style;
    EXPECT_TRUE(look.cam.show);
    EXPECT_EQ(look.padding, chosen.padding);
    EXPECT_EQ(look.radius, chosen.radius);
    EXPECT_EQ(look.shadow, chosen.shadow);
    session->shot(mainWindow, "e2e-last-look-second-recording");
    quit();
}

} // namespace
} // namespace velmo::test
