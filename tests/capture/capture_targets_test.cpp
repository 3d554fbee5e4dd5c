/*
 * Checks on a real X desktop which sources the recorder offers and what it captures from them. The
 * scene is set through the fixture's connection x_, with windows of known size, colour and process
 * or with a property on the root window. A recorder request then goes through run(), which fills
 * the optional it is given. messageOf() turns the outcome into text: empty for success, otherwise
 * the sentence the failure carries.
 */
#include "capture/real_capture_fixture.h"
#include "support/x_test_desktop.h"

#include <unistd.h>

namespace velmo {
namespace {

using test::RealCapture;
using test::TestWindow;

constexpr std::int64_t kPid = 515151;

TEST_F(RealCapture, WindowsAreFilteredAndSortedByApplicationName) {
    // One pixel narrower than the next window: 119 × 80 is left out of the list, while exactly 120
    // × 80 is still in it.
    TestWindow small(*x_, {{0, 0}, {119, 80}}, 0x111111, "Small", kPid);
    TestWindow exact(*x_, {{10, 10}, {120, 80}}, 0x222222, "beta", kPid + 1);
    TestWindow capital(*x_, {{20, 20}, {300, 200}}, 0x333333, "Beta", kPid + 2);
    TestWindow second(*x_, {{30, 30}, {300, 200}}, 0x444444, "Beta", kPid + 2);
    // Large enough to be listed, but it carries the test's own process id, and windows of the
    // recording process are left out.
    TestWindow own(*x_, {{40, 40}, {300, 200}}, 0x555555, "Own", ::getpid());

    std::optional<std::vector<WindowInfo>> windows;
    ASSERT_EQ(test::messageOf(run(recorder_->windows(), &windows)), "");
    std::vector<xcb_window_t> ids;
    for (const auto& w : *windows)
        ids.push_back(w.id);
    // Capitalised names first; one application's windows keep the listed order.
    EXPECT_EQ(ids, (std::vector<xcb_window_t>{capital.id(), second.id(), exact.id()}));

    std::optional<std::vector<Recorder::AppEntry>> apps;
    ASSERT_EQ(test::messageOf(run(recorder_->appsWithWindows(), &apps)), "");
    // The two "Beta" windows share kPid + 2 and make one entry.
    ASSERT_EQ(apps->size(), 2u);
    EXPECT_EQ(apps->at(0).id, "Beta");
    EXPECT_EQ(apps->at(1).id, "beta");
}

TEST_F(RealCapture, StillsCoverTheSourceAtTheAskedSize) {
    TestWindow window(*x_, {{200, 100}, {400, 300}}, 0xcc3300, "Still", kPid);
    auto display = firstDisplay();
    // The fractional area runs from 200.4 to 300.6 across and from 100.6 to 150.7 down. It touches
    // columns 200 to 300 and rows 100 to 150, hence 101 × 51.
    struct Case {
        RecordOptions::Source source;
        bool full;
        int width, height;
    } cases[] = {
        {RecordOptions::Source::display(display), true, 1280, 720},
        {RecordOptions::Source::display(display), false, 840, 472}, // 472.5 cut
        {RecordOptions::Source::window(window.id()), true, 400, 300},
        {RecordOptions::Source::area(display, {{200.4, 100.6}, {100.2, 50.1}}), true, 101, 51},
    };
    for (const auto& c : cases) {
        std::optional<ImageBuffer> image;
        ASSERT_EQ(test::messageOf(run(recorder_->capture(c.source, c.full), &image)), "");
        EXPECT_EQ(image->width(), c.width);
        EXPECT_EQ(image->height(), c.height);
    }
    std::optional<ImageBuffer> area;
    run(recorder_->capture(RecordOptions::Source::area(display, {{210, 110}, {50, 50}}), true),
        &area);
    // Pixel (25, 25) of an area starting at (210, 110) is screen point (235, 135), inside the
    // window, so its colour proves the area's position as well as its size.
    EXPECT_EQ(test::pixelAt(area->data(), area->stride(), 25, 25), 0xcc3300u);
}

TEST_F(RealCapture, ScreenshotCarriesTheDisplayInsetsAndFailuresAreClear) {
    // The usable desktop as x, y, width and height: 30 rows are reserved at the top, and 30 + 690
    // reaches the bottom edge at 720.
    std::uint32_t work[] = {0, 30, 1280, 690};
    xcb_change_property(x_->get(), XCB_PROP_MODE_REPLACE, x_->root(), x_->atom("_NET_WORKAREA"),
                        XCB_ATOM_CARDINAL, 32, 4, work);
    // xcb queues requests, so without the flush the property could still be unsent when the
    // screenshot is taken.
    xcb_flush(x_->get());
    std::optional<Recorder::Screenshot> shot;
    ASSERT_EQ(test::messageOf(run(
                  recorder_->screenshot(RecordOptions::Source::display(firstDisplay())), &shot)),
              "");
    ASSERT_TRUE(shot->insets);
    EXPECT_DOUBLE_EQ(shot->insets->t, 30.0 / 720);
    EXPECT_EQ(shot->image.width(), 1280);

    std::optional<ImageBuffer> none;
    EXPECT_EQ(
        test::messageOf(run(recorder_->capture(RecordOptions::Source::display(77), true), &none)),
        "Couldn't find that display.");
    EXPECT_EQ(test::messageOf(
                  run(recorder_->capture(RecordOptions::Source::window(0x7777), true), &none)),
              "That window is no longer open. Choose another one.");
    EXPECT_EQ(
        test::messageOf(run(recorder_->capture(RecordOptions::Source::camera(), true), &none)),
        "The camera has no screen to capture.");
}

} // namespace
} // namespace velmo
