// The real velmo's timeline on a private desktop, driven by xdotool: blocks dragged, trimmed and
// added by double click, a freeze moved, a Ctrl drag that does not snap, a drag released where it
// began, and the playhead clock; project.json must hold what was shown. Where the lanes lie is
// read from a screenshot: the playhead's stem is the only long vertical run of the accent colour.

#include "model/project_file.h"
#include "settled_stem.h"
#include "support/child_process.h"
#include "support/media_fixture.h"
#include "support/take_fixture.h"
#include "support/ui_session.h"
#include "test_paths.h"
#include "ui_test_support.h"

#include <QImage>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>
#include <utility>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr double kDuration = 16;

ProjectFile stored(const fs::path& take) {
    return ProjectFile::decode(readText(take / "project.json"));
}

class TimelineApp : public DesktopTest {
protected:
    // A silent pattern take (no waveform lane) of `seconds` with the edit given.
    fs::path makeTake(double seconds, const Edit& e) {
        duration = seconds;
        const fs::path folder = session->library() / "Velmo 2026-04-01 at 09.00.00";
        fs::create_directories(folder);
        MovieSpec spec;
        spec.frames = static_cast<int>(seconds * 30);
        spec.audioTracks = 0;
        writePatternMovie(folder / "screen.mov", spec);
        Recording r;
        r.duration = seconds;
        r.pixelSize = {320, 240};
        Project take(folder, r, e);
        take.save();
        return folder;
    }

    // 16 s with a zoom, two captions and a freeze: lanes Zoom, Speed (for the freeze), Captions.
    fs::path makeEditedTake() {
        Edit e;
        e.zooms.push_back(Zoom{.start = 1, .end = 2.5, .scale = 2});
        Caption first;
        first.start = 6;
        first.end = 8;
        first.text = "First";
        Caption second;
        second.start = 8.3;
        second.end = 8.5;
        second.text = "Second";
        e.captions = {first, second};
        e.freezes.push_back(Freeze{Uuid::random(), 12, 2});
        return makeTake(kDuration, e);
    }

    // Starts velmo at 1200 × 800, opens the take and measures the lanes.
    void openAndMeasure() {
        velmo = session->launch(VELMO_BINARY);
        window = session->waitForWindow(kMainTitle, 60s).value_or("");
        ASSERT_FALSE(window.empty()) << "no main window";
        session->xdotool({"windowsize", "--sync", window, "1200", "800"});
        std::this_thread::sleep_for(1500ms);
        openFirstTake();
        ASSERT_TRUE(waitUntil([&] { return findStem(capture(window)).has_value(); }, 30))
            << "no timeline playhead";
        ASSERT_TRUE(measure());
    }

    bool waitUntil(const std::function<bool()>& done, double seconds = 30) {
        return waitFor(done, seconds);
    }

    // "Edit Recording" from the first card's take menu.
    void openFirstTake() { firstCardMenuItem(*session, window, 1); }

    // Measures the scale and the content's left edge from the playhead at 1 s and 11 s.
    bool measure() {
        toStart();
        session->key(window, "Right");
        auto one = settledStem([&] { return capture(window); }, std::nullopt);
        for (int i = 0; i < 10; ++i)
            session->key(window, "Right");
        auto eleven = settledStem([&] { return capture(window); }, one);
        if (!one || !eleven) return false;
        pps = (eleven->x - one->x) / 10.0;
        left = one->x + 1 - pps;
        top = one->top;
        return true;
    }

    // Left Arrow steps back a second; the model stops at 0.
    void toStart() {
        for (int i = 0; i < duration + 1; ++i)
            session->key(window, "Left");
    }

    int x(double t) const { return static_cast<int>(std::lround(left + t * pps)); }
    // Middle of a lane: rows are the ruler (22), activity (30), then 36 per lane.
    int laneY(int lane) const { return top + 52 + 36 * lane + 18; }

    void mouseTo(int px, int py) {
        session->xdotool({"mousemove", "--window", window, std::to_string(px), std::to_string(py)});
    }
    // Presses at (px, py), moves by dx in steps, releases; Ctrl held throughout when asked.
    void drag(int px, int py, int dx, bool ctrl = false) {
        if (ctrl) session->xdotool({"keydown", "ctrl"});
        mouseTo(px, py);
        session->xdotool({"mousedown", "1"});
        for (int i = 1; i <= 5; ++i) {
            mouseTo(px + dx * i / 5, py);
            std::this_thread::sleep_for(30ms);
        }
        session->xdotool({"mouseup", "1"});
        if (ctrl) session->xdotool({"keyup", "ctrl"});
        std::this_thread::sleep_for(200ms);
    }

    std::string window;
    double duration = 0;
    double pps = 0, left = 0;
    int top = 0;
};

TEST_F(TimelineApp, DragsTrimsAndAddsAsShown) {
    const fs::path take = makeEditedTake();
    openAndMeasure();
    if (HasFatalFailure()) return;
    // Widen or narrow the window until the lanes show 50 points per second.
    for (int attempt = 0; attempt < 3 && std::abs(pps - 50) > 0.05; ++attempt) {
        auto g = session->geometry(window);
        ASSERT_TRUE(g);
        const int width = g->width + static_cast<int>(std::lround((50 - pps) * kDuration));
        session->xdotool(
            {"windowsize", "--sync", window, std::to_string(width), std::to_string(g->height)});
        std::this_thread::sleep_for(800ms);
        ASSERT_TRUE(measure());
    }
    ASSERT_NEAR(pps, 50, 0.05);
    toStart();
    std::this_thread::sleep_for(300ms);
    session->shot(window, "e2e-timeline-opened");

    // The zoom's body 100 px to the right: 2.00 s later.
    drag(x(1.75), laneY(0), 100);
    ASSERT_TRUE(waitUntil([&] { return std::abs(stored(take).edit.zooms[0].start - 3) < 1e-6; }))
        << stored(take).edit.zooms[0].start;
    EXPECT_NEAR(stored(take).edit.zooms[0].end, 4.5, 1e-6);

    // A drag released where it began records nothing: Ctrl+Z then undoes the move above.
    session->xdotool(
        {"mousemove", "--window", window, std::to_string(x(3.75)), std::to_string(laneY(0))});
    session->xdotool({"mousedown", "1"});
    mouseTo(x(3.75) + 60, laneY(0));
    mouseTo(x(3.75), laneY(0));
    session->xdotool({"mouseup", "1"});
    std::this_thread::sleep_for(600ms);
    session->key(window, "ctrl+z");
    ASSERT_TRUE(waitUntil([&] { return std::abs(stored(take).edit.zooms[0].start - 1) < 1e-6; }))
        << "the undo step before the still drag was the move";
    session->key(window, "ctrl+shift+z");
    ASSERT_TRUE(waitUntil([&] { return std::abs(stored(take).edit.zooms[0].start - 3) < 1e-6; }));

    // The playhead at 5.1 s (a click on the ruler): a plain drag snaps the start to it, a Ctrl
    // drag does not.
    mouseTo(x(5.1), top + 11);
    session->xdotool({"click", "1"});
    std::this_thread::sleep_for(300ms);
    drag(x(3.75), laneY(0), 100);
    EXPECT_TRUE(waitUntil([&] { return std::abs(stored(take).edit.zooms[0].start - 5.1) < 0.02; }))
        << stored(take).edit.zooms[0].start;
    session->key(window, "ctrl+z");
    ASSERT_TRUE(waitUntil([&] { return std::abs(stored(take).edit.zooms[0].start - 3) < 1e-6; }));
    drag(x(3.75), laneY(0), 100, true);
    EXPECT_TRUE(waitUntil([&] { return std::abs(stored(take).edit.zooms[0].start - 5) < 1e-6; }))
        << stored(take).edit.zooms[0].start;

    // A double click on empty Zoom-lane space at 10 s adds a zoom there.
    mouseTo(x(10), laneY(0));
    session->xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
    ASSERT_TRUE(waitUntil([&] { return stored(take).edit.zooms.size() == 2; }));
    EXPECT_NEAR(stored(take).edit.zooms[1].start, 10, 0.02);

    // The 0.2 s caption's left handle dragged far left stops at the previous caption's end.
    drag(x(8.3) + 2, laneY(2), -150);
    EXPECT_TRUE(waitUntil([&] { return std::abs(stored(take).edit.captions[1].start - 8) < 1e-6; }))
        << stored(take).edit.captions[1].start;
    EXPECT_NEAR(stored(take).edit.captions[1].end, 8.5, 1e-6);

    // The freeze dragged far right lands 0.05 s before the end.
    drag(x(12) + 8, top + 52 + 36 + 18, 500);
    EXPECT_TRUE(waitUntil([&] { return std::abs(stored(take).edit.freezes[0].at - 15.95) < 1e-6; }))
        << stored(take).edit.freezes[0].at;
    session->shot(window, "e2e-timeline-edited");
}

} // namespace
} // namespace velmo::test

namespace velmo::test {
namespace {

// Scrubbing the ruler of a 64 s take pixel by pixel across the minute: the transport's clock
// shows 0:59.9 and then 1:00.0. The clock is read by text recognition from the transport row
// just above the lanes.
TEST_F(TimelineApp, TheClockPassesTheMinute) {
    makeTake(64, {});
    openAndMeasure();
    if (HasFatalFailure()) return;
    const QRect clock(30, top - 44, 150, 36);
    std::vector<std::string> seen;
    std::string read;
    mouseTo(x(59.6), top + 11);
    session->xdotool({"mousedown", "1"});
    for (int px = x(59.6); px <= x(60.3); ++px) {
        mouseTo(px, top + 11);
        std::this_thread::sleep_for(120ms);
        std::string text = textIn(capture(window), clock, false, "e2e-timeline-clock");
        read += text + "|";
        // Recognition reads the monospaced zero's inner dot as 6, O or @ at times; no other 6 or
        // letter shows between 0:59.4 and 1:00.3.
        for (char& c : text)
            if (c == '6' || c == 'O' || c == 'o' || c == '@') c = '0';
        // Past the minute the clock reads 1:00 and tenths; recognition may blur the tenth into
        // the length beside it, so only the minute is asked for.
        for (const char* shown : {"0:59.9", "1:00."})
            if (text.find(shown) != std::string::npos && (seen.empty() || seen.back() != shown))
                seen.push_back(shown);
    }
    session->xdotool({"mouseup", "1"});
    session->shot(window, "e2e-timeline-minute");
    EXPECT_EQ(seen, (std::vector<std::string>{"0:59.9", "1:00."})) << read;
}

} // namespace
} // namespace velmo::test
