// The real velmo's inspector on a private desktop, driven by xdotool and found through the
// accessibility tree: a wheel turned over its controls scrolls the panel and edits nothing, and a
// click into it leaves the editor's keys working.

#include "model/project.h"
#include "pattern_picture.h"
#include "support/media_fixture.h"
#include "support/take_fixture.h"
#include "support/ui_session.h"
#include "test_paths.h"
#include "ui_test_support.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sstream>
#include <utility>
#include <vector>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class InspectorApp : public DesktopTest {
protected:
    // A short pattern take (3 s at 30 frames a second) with a look whose values a wheel turn
    // would change.
    fs::path makeTake() {
        const fs::path folder = session->library() / "Velmo 2026-03-01 at 09.00.00";
        fs::create_directories(folder);
        writePatternMovie(folder / "screen.mov");
        Recording r;
        r.duration = 3;
        r.pixelSize = {320, 240};
        Edit e;
        e.style.radius = 14;
        e.style.shadow = 0.6;
        Project(folder, r, e).save();
        return folder;
    }

    // Starts velmo, opens the take and waits for the inspector; the main window.
    std::optional<std::string> openInspector() {
        velmo = session->launch(VELMO_BINARY, {}, UiSession::accessibleEnv());
        const auto window = session->waitForWindow(kMainTitle, 60s);
        if (!window) return std::nullopt;
        session->xdotool({"windowsize", "--sync", *window, "1100", "760"});
        firstCardMenuItem(*session, *window, 1);
        if (!waitFor([&] { return centre("Corners", "slider").has_value(); }, 60)) return {};
        return window;
    }

    // The centre of a showing control on the screen; none when it isn't showing.
    std::optional<QPoint> centre(const std::string& name, const std::string& role) {
        auto found = session->accessible("find", name, role);
        std::istringstream in(found.output);
        int x = 0, y = 0, w = 0, h = 0;
        if (found.status != 0 || !(in >> x >> y >> w >> h)) return std::nullopt;
        return QPoint(x + w / 2, y + h / 2);
    }

    void wheel(QPoint at, int button, int notches) {
        session->xdotool({"mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y())});
        for (int i = 0; i < notches; ++i)
            session->xdotool({"click", std::to_string(button)});
    }
};

TEST_F(InspectorApp, AWheelOverAControlScrollsThePanelAndEditsNothing) {
    const fs::path take = makeTake();
    const auto window = openInspector();
    ASSERT_TRUE(window) << "no inspector";
    const std::string stored = readText(take / "project.json");
    ASSERT_FALSE(stored.empty());

    // Each kind of control the Look tab has: sliders and a segmented picker.
    const struct {
        const char* name;
        const char* role;
    } controls[] = {{"Padding", "slider"},
                    {"Corners", "slider"},
                    {"Shadow", "slider"},
                    {"Window", "radio button"}};
    for (const auto& control : controls) {
        SCOPED_TRACE(control.name);
        const auto start = centre(control.name, control.role);
        ASSERT_TRUE(start) << "not showing";
        wheel(*start, 5, 3);
        // The panel moved under the pointer: the control is higher up, or scrolled out of view.
        EXPECT_TRUE(waitFor([&] {
            const auto now = centre(control.name, control.role);
            return !now || now->y() < start->y();
        })) << "the panel didn't scroll";
        session->shot(*window, std::string("e2e-inspector-wheel-") + control.name);
        // Back to the top, the wheel turned over whatever is under the pointer now.
        wheel(*start, 4, 6);
        EXPECT_TRUE(waitFor([&] {
            const auto now = centre(control.name, control.role);
            return now && now->y() == start->y();
        })) << "the panel didn't scroll back";
    }
    EXPECT_EQ(readText(take / "project.json"), stored) << "the wheel edited the take";
    EXPECT_EQ(session->accessible({"enabled", "Undo", "push button"}).status, 3)
        << "the wheel left something to undo";
    session->key(*window, "ctrl+q");
    EXPECT_EQ(velmo->wait(30s), 0);
    EXPECT_EQ(readText(take / "project.json"), stored);
}

// A click into the inspector leaves the editor's keys working: Left and Right move the playhead
// though the control clicked (the frame picker's choice, already chosen) takes arrows itself.
TEST_F(InspectorApp, LeftAndRightMoveThePlayheadAfterAClickIntoTheInspector) {
    const fs::path take = makeTake();
    const auto window = openInspector();
    ASSERT_TRUE(window) << "no inspector";
    const std::string stored = readText(take / "project.json");
    int frame = -1;
    auto shows = [&](int wanted) {
        return waitFor([&] { return (frame = shownFrame(capture(*window))) == wanted; });
    };
    ASSERT_TRUE(shows(0)) << "shows frame " << frame;
    const auto none = centre("None", "radio button");
    ASSERT_TRUE(none) << "no frame picker";
    session->xdotool({"mousemove", "--sync", std::to_string(none->x()), std::to_string(none->y())});
    session->xdotool({"click", "1"});
    const struct {
        const char* key;
        int frame;
    } presses[] = {{"Right", 30}, {"Right", 60}, {"Left", 30}};
    for (const auto& press : presses) {
        SCOPED_TRACE(press.key);
        session->key(*window, press.key);
        EXPECT_TRUE(shows(press.frame)) << "shows frame " << frame;
    }
    session->shot(*window, "e2e-inspector-keys");
    EXPECT_EQ(readText(take / "project.json"), stored) << "the keys edited the take";
    session->key(*window, "ctrl+q");
    EXPECT_EQ(velmo->wait(30s), 0);
}

// A slider with the keyboard keeps the arrows and End: its value changes and the playhead stays.
// A click on the inspector's background then gives them back to the editor. Every slider the
// Look tab shows, one after the other.
TEST_F(InspectorApp, AFocusedSliderKeepsTheArrowsAndEndUntilTheBackgroundIsClicked) {
    const fs::path take = makeTake();
    const auto window = openInspector();
    ASSERT_TRUE(window) << "no inspector";
    const auto frameOfWindow = session->geometry(*window);
    ASSERT_TRUE(frameOfWindow);
    int frame = -1;
    auto shows = [&](int wanted) {
        return waitFor([&] { return (frame = shownFrame(capture(*window))) == wanted; });
    };
    ASSERT_TRUE(shows(0)) << "shows frame " << frame;
    std::vector<std::string> sliders;
    std::istringstream names(session->accessible("names", "slider").output);
    for (std::string name; std::getline(names, name);)
        if (!name.empty()) sliders.push_back(name);
    ASSERT_GE(sliders.size(), 3u) << "too few sliders showing";
    int tried = 0;
    for (const std::string& name : sliders) {
        SCOPED_TRACE(name);
        auto box = session->accessible("find", name, "slider");
        std::istringstream in(box.output);
        int x = 0, y = 0, w = 0, h = 0;
        ASSERT_TRUE(box.status == 0 && (in >> x >> y >> w >> h)) << "not found";
        // Only one of the inspector (the column at the right; the transport row has a slider
        // of its own) that the panel shows whole and that takes changes.
        if (x < frameOfWindow->x + frameOfWindow->width - 400 ||
            y + h > frameOfWindow->y + frameOfWindow->height - 40 ||
            session->accessible({"enabled", name, "slider"}).status != 0)
            continue;
        ++tried;
        // The handle sits somewhere on the groove: a click there focuses it (and may step it).
        session->xdotool(
            {"mousemove", "--sync", std::to_string(x + w / 2), std::to_string(y + h / 2)});
        session->xdotool({"click", "1"});
        std::string before = readText(take / "project.json");
        waitFor([&] {
            const std::string now = readText(take / "project.json");
            return std::exchange(before, now) == now;
        });
        session->key(*window, "Right");
        session->key(*window, "End");
        EXPECT_TRUE(waitFor([&] { return readText(take / "project.json") != before; }))
            << "the slider's value didn't change";
        // The background beside the slider, in the panel's margin: Right moves the playhead one
        // second from where it stood, so the slider's keys moved nothing.
        session->xdotool({"mousemove", "--sync", std::to_string(x - 8), std::to_string(y + h / 2)});
        session->xdotool({"click", "1"});
        session->key(*window, "Right");
        EXPECT_TRUE(shows(30)) << "shows frame " << frame;
        session->shot(*window, "e2e-inspector-slider-keys-" + name);
        session->key(*window, "Left");
        ASSERT_TRUE(shows(0)) << "shows frame " << frame;
    }
    EXPECT_GE(tried, 3);
    session->key(*window, "ctrl+q");
    EXPECT_EQ(velmo->wait(30s), 0);
}

} // namespace
} // namespace velmo::test
