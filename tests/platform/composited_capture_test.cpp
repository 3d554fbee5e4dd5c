// Display streams put together from the windows: this process's windows and hidden
// applications' windows stay out, also their menus that name no application, on a bare server,
// under openbox and under openbox with picom.

#include "platform/pulse/pulse_audio_sources.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_frame_composer.h"
#include "platform/x11/x11_screen_capture.h"
#include "support/scoped_env.h"
#include "support/ui_session.h"
#include "support/x_test_desktop.h"
#include "support/xvfb_server.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace velmo {
namespace {

using test::TestWindow;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::int64_t kOtherPid = 434343;

// Keeps every complete frame.
class Frames final : public StreamOutput {
public:
    void screenFrame(const CapturedFrame& frame) override {
        if (frame.status != FrameStatus::complete) return;
        std::lock_guard lock(mutex_);
        frames_.push_back(frame);
        changed_.notify_all();
    }
    void audio(StreamOutputType, const AudioSamples&) override {}
    void streamFailed(std::exception_ptr) override {}

    // The first frame, from the n-th on, for which `ok` holds; none after 30 s.
    std::optional<CapturedFrame> waitFor(std::size_t from,
                                         const std::function<bool(const CapturedFrame&)>& ok) {
        std::unique_lock lock(mutex_);
        std::optional<CapturedFrame> found;
        changed_.wait_for(lock, std::chrono::seconds(30), [&] {
            for (std::size_t i = from; i < frames_.size() && !found; ++i)
                if (ok(frames_[i])) found = frames_[i];
            return found.has_value();
        });
        return found;
    }
    std::vector<CapturedFrame> all() {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<CapturedFrame> frames_;
};

std::uint32_t pixel(const CapturedFrame& f, int x, int y) {
    return test::pixelAt(f.image.data(), f.image.stride(), x, y);
}

// Pixels of one strong hue (a red window, a green panel), blended or not.
int countHue(const CapturedFrame& f, int channel) {
    int n = 0;
    for (int y = 0; y < f.image.height(); ++y)
        for (int x = 0; x < f.image.width(); ++x) {
            auto p = pixel(f, x, y);
            int c[3] = {int(p >> 16) & 0xFF, int(p >> 8) & 0xFF, int(p) & 0xFF};
            int others = std::max(c[(channel + 1) % 3], c[(channel + 2) % 3]);
            if (c[channel] > 150 && others < c[channel] / 3) ++n;
        }
    return n;
}

// Grey stripes 80 pixels wide that shift with `phase`.
std::uint32_t stripe(int x, int phase) {
    std::uint32_t grey = 0x20 + std::uint32_t((x / 80 + phase) % 8) * 0x1C;
    return grey << 16 | grey << 8 | grey;
}
void drawPattern(TestWindow& w, int phase) {
    for (int i = 0; i < kWidth / 80; ++i)
        w.fillRect({{double(i * 80), 0}, {80, double(kHeight)}}, stripe(i * 80, phase));
}
// Every stripe of `phase` drawn: a capture may land between two stripes' requests. The top and
// bottom rows are clear of the test's other windows.
bool showsPhase(const CapturedFrame& f, int phase) {
    for (int x = 5; x < kWidth; x += 80)
        if (pixel(f, x, 5) != stripe(x, phase) || pixel(f, x, kHeight - 5) != stripe(x, phase))
            return false;
    return true;
}

// A picture of the screen's depth, `width` × 8, in upright stripes `stripe` pixels wide of the
// colours in turn. The caller frees it.
template <std::size_t N>
xcb_pixmap_t stripedPicture(x11::Connection& connection, int width, int stripe,
                            const std::uint32_t (&colours)[N]) {
    auto* c = connection.get();
    xcb_pixmap_t picture = xcb_generate_id(c);
    xcb_create_pixmap(c, connection.screen()->root_depth, picture, connection.root(),
                      std::uint16_t(width), 8);
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, picture, 0, nullptr);
    for (int x = 0, i = 0; x < width; x += stripe, ++i) {
        std::uint32_t colour = colours[std::size_t(i) % N];
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
        xcb_rectangle_t r{std::int16_t(x), 0, std::uint16_t(stripe), 8};
        xcb_poly_fill_rectangle(c, picture, gc, 1, &r);
    }
    xcb_free_gc(c, gc);
    return picture;
}

enum class Desktop { bare, openbox, picom };

class CompositedCapture : public ::testing::TestWithParam<Desktop> {
protected:
    void SetUp() override {
        std::string skip, display;
        if (GetParam() == Desktop::bare) {
            xvfb_ = test::XvfbServer::start({kWidth, kHeight, 24}, skip);
            if (!xvfb_) GTEST_SKIP() << skip;
            display = xvfb_->display();
        } else {
            test::UiSession::Options o;
            o.width = kWidth;
            o.height = kHeight;
            o.compositor = GetParam() == Desktop::picom;
            o.sound = false;
            session_ = test::UiSession::start(o, skip);
            if (!session_) GTEST_SKIP() << skip;
            display = session_->display();
        }
        env_ = std::make_unique<test::ScopedEnv>(std::vector<std::string>{"DISPLAY=" + display});
        connection_ = std::make_unique<x11::Connection>(display);
        if (GetParam() == Desktop::picom) waitForCompositingManager();
        capture_ = std::make_unique<x11::X11ScreenCapture>(
            display, std::make_shared<pulse::PulseAudioSources>());
    }

    void waitForCompositingManager() {
        auto* c = connection_->get();
        auto selection = connection_->atom("_NET_WM_CM_S0");
        for (int i = 0; i < 2000; ++i) {
            x11::Reply<xcb_get_selection_owner_reply_t> owner(
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
            if (owner && owner->owner != XCB_NONE) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "picom never took the screen";
    }

    bool managed() const { return GetParam() != Desktop::bare; }

    std::unique_ptr<ScreenStream> startStream(Frames& out,
                                              std::vector<std::string> hidden = {"RedApp"},
                                              std::vector<std::int64_t> pids = {::getpid()}) {
        StreamConfig config;
        config.width = kWidth;
        config.height = kHeight;
        config.frameRate = 30;
        auto id = capture_->content().displays.at(0).id;
        auto stream = capture_->makeStream(
            {CaptureFilter::Kind::display, id, std::move(pids), std::move(hidden)}, config);
        stream->addOutput(&out, StreamOutputType::screen);
        stream->start();
        return stream;
    }

    std::unique_ptr<test::XvfbServer> xvfb_;
    std::unique_ptr<test::UiSession> session_;
    std::unique_ptr<test::ScopedEnv> env_;
    std::unique_ptr<x11::Connection> connection_;
    std::unique_ptr<x11::X11ScreenCapture> capture_;
};

TEST_P(CompositedCapture, LeavesOutOurWindowsAndHiddenAppsButKeepsOtherMenus) {
    ASSERT_TRUE(capture_->canExcludeApplications());
    // Each application talks to the server on a connection of its own.
    x11::Connection patternApp(connection_->displayName()), redApp(connection_->displayName()),
        menuApp(connection_->displayName()), laterApp(connection_->displayName());
    TestWindow pattern(patternApp, {{0, 0}, {kWidth, kHeight}}, 0x404040, "Pattern", kOtherPid);
    drawPattern(pattern, 0);
    auto red = std::make_unique<TestWindow>(redApp, Rect{{100, 100}, {160, 120}}, 0xff0000,
                                            "RedApp", kOtherPid + 1, managed());
    auto panel = std::make_unique<TestWindow>(*connection_, Rect{{330, 120}, {140, 100}}, 0x00ff00,
                                              "velmo", ::getpid(), managed());
    TestWindow menu(menuApp, {{420, 330}, {80, 60}}, 0x0000ff, "MenuApp", kOtherPid + 2);

    Frames out;
    auto stream = startStream(out);
    // The menu of another application is recorded.
    auto first = out.waitFor(0, [](const CapturedFrame& f) { return pixel(f, 460, 360) == 0xffu; });
    ASSERT_TRUE(first);

    // A hidden application's window opened while recording never shows, not even in its first
    // frame; the pattern keeps moving under everything.
    auto later = std::make_unique<TestWindow>(laterApp, Rect{{180, 300}, {120, 80}}, 0xff0000,
                                              "RedApp", kOtherPid + 3, managed());
    later->fill(0xff0000);
    for (int phase = 1; phase <= 3; ++phase)
        drawPattern(pattern, phase);
    auto moved = out.waitFor(0, [](const CapturedFrame& f) {
        return showsPhase(f, 3) && pixel(f, 200, 320) == stripe(200, 3);
    });
    ASSERT_TRUE(moved);
    for (const auto& f : out.all()) {
        EXPECT_EQ(countHue(f, 0), 0) << "red pixels of a hidden application";
        EXPECT_EQ(countHue(f, 1), 0) << "pixels of our own window";
    }

    // The picture without those windows is the same: the pattern under them is right.
    auto settled = out.count();
    red.reset();
    panel.reset();
    later.reset();
    drawPattern(pattern, 4);
    auto without = out.waitFor(settled, [](const CapturedFrame& f) { return showsPhase(f, 4); });
    ASSERT_TRUE(without);
    drawPattern(pattern, 3);
    auto reference = out.waitFor(settled, [&](const CapturedFrame& f) {
        return f.time > without->time && showsPhase(f, 3);
    });
    ASSERT_TRUE(reference);
    int differing = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            differing += pixel(*moved, x, y) != pixel(*reference, x, y);
    EXPECT_EQ(differing, 0);
    stream->stop();
}

// An override-redirect window of one colour with only the hints given.
struct Hints {
    std::string appClass;
    std::uint32_t pid = 0;
    xcb_window_t transientFor = XCB_NONE;
    xcb_window_t leader = XCB_NONE;
};
xcb_window_t openPopup(x11::Connection& x, x11::PixelBox at, std::uint32_t colour,
                       const Hints& hints, bool map = true) {
    auto* c = x.get();
    auto w = xcb_generate_id(c);
    std::uint32_t values[] = {colour, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, x.root(), std::int16_t(at.x), std::int16_t(at.y),
                      std::uint16_t(at.width), std::uint16_t(at.height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    if (!hints.appClass.empty()) {
        auto both = hints.appClass + '\0' + hints.appClass + '\0';
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            std::uint32_t(both.size()), both.data());
    }
    if (hints.pid)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, x.atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                            32, 1, &hints.pid);
    if (hints.transientFor)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW,
                            32, 1, &hints.transientFor);
    if (hints.leader)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, x.atom("WM_CLIENT_LEADER"),
                            XCB_ATOM_WINDOW, 32, 1, &hints.leader);
    if (map) xcb_map_window(c, w);
    test::roundTrip(x);
    return w;
}

// Menus and tooltips that name no application belong to the one that opened them, whichever
// way that shows: the window they are transient for, their client leader, their process, or
// the X client that made them, which wins over a class the window names. Another application's
// menu without hints stays in.
TEST_P(CompositedCapture, MenusOfAHiddenApplicationStayOutWhateverTiesThemToIt) {
    const std::uint32_t hiddenPid = kOtherPid + 1;
    // One connection for each way, so that no other way ties a menu to the application.
    std::vector<std::unique_ptr<x11::Connection>> makers;
    for (int i = 0; i < 5; ++i)
        makers.push_back(std::make_unique<x11::Connection>(connection_->displayName()));
    TestWindow red(*connection_, {{100, 100}, {160, 120}}, 0xff0000, "RedApp", hiddenPid,
                   managed());
    auto leader = openPopup(*makers[0], {0, 0, 10, 10}, 0, {"RedApp", hiddenPid}, false);
    const std::uint32_t blue = 0x0000ff;
    struct Menu {
        x11::Connection* maker;
        x11::PixelBox at;
        Hints hints;
        std::uint32_t colour;
        xcb_window_t id = XCB_NONE;
    };
    std::vector<Menu> menus = {
        {connection_.get(), {300, 40, 60, 40}, {}, 0xff0000},              // the same client
        {makers[1].get(), {380, 40, 60, 40}, {"", 0, red.id()}, 0xff0000}, // transient for
        {makers[2].get(), {460, 40, 60, 40}, {"", 0, XCB_NONE, leader}, 0xff0000}, // leader
        {makers[3].get(), {540, 40, 60, 40}, {"", hiddenPid}, 0xff0000},           // process
        {makers[4].get(), {300, 300, 80, 60}, {}, blue}, // another application's
        // The same client, naming a class of its own (as a toolkit's menu does).
        {connection_.get(), {460, 400, 60, 40}, {"Menu"}, 0xff0000},
    };
    for (auto& m : menus)
        m.id = openPopup(*m.maker, m.at, m.colour, m.hints);

    Frames out;
    auto stream = startStream(out, {"RedApp"}, {});
    auto shows = [&](bool open) {
        return [open](const CapturedFrame& f) { return (pixel(f, 340, 330) == 0xffu) == open; };
    };
    ASSERT_TRUE(out.waitFor(0, shows(true)));
    // Opened again while recording: none shows even in its first frame.
    auto closed = out.count();
    for (auto& m : menus) {
        xcb_unmap_window(m.maker->get(), m.id);
        test::roundTrip(*m.maker);
    }
    ASSERT_TRUE(out.waitFor(closed, shows(false)));
    for (auto& m : menus) {
        xcb_map_window(m.maker->get(), m.id);
        test::roundTrip(*m.maker);
    }
    auto from = out.count();
    ASSERT_TRUE(out.waitFor(from, shows(true)));
    stream->stop();
    for (const auto& f : out.all())
        EXPECT_EQ(countHue(f, 0), 0) << "red pixels of a hidden application";
}

TEST_P(CompositedCapture, WithNothingHiddenOtherApplicationsShow) {
    TestWindow red(*connection_, {{100, 100}, {160, 120}}, 0xff0000, "RedApp", kOtherPid + 1,
                   managed());
    Frames out;
    auto stream = startStream(out, {});
    ASSERT_TRUE(out.waitFor(0, [](const CapturedFrame& f) { return countHue(f, 0) > 0; }));
}

INSTANTIATE_TEST_SUITE_P(Desktops, CompositedCapture,
                         ::testing::Values(Desktop::bare, Desktop::openbox, Desktop::picom),
                         [](const ::testing::TestParamInfo<Desktop>& desktop) {
                             switch (desktop.param) {
                             case Desktop::bare:
                                 return "NoWindowManager";
                             case Desktop::openbox:
                                 return "Openbox";
                             default:
                                 return "OpenboxWithPicom";
                             }
                         });

// What lies under a left-out window is recorded as it is now: the desktop's background, which
// changes colour during the take, and another application's window below, which is redrawn.
// (A compositing manager paints the desktop itself, from its own picture of the background.)
class CompositedCaptureUnder : public CompositedCapture {};

TEST_P(CompositedCaptureUnder, WhatLiesUnderOurWindowShowsAsItIsNow) {
    // Both unmanaged, as a recording bar is: at the top, the bar over part of the other window.
    x11::Connection belowApp(connection_->displayName());
    TestWindow below(belowApp, {{300, 0}, {80, 100}}, 0x884400, "Below", kOtherPid);
    TestWindow bar(*connection_, {{225, 0}, {190, 32}}, 0x00ff00, "velmo", ::getpid());
    Frames out;
    auto stream = startStream(out);
    // Under the bar over the desktop, beside it, under it over the other window, and that
    // window's part below the bar.
    const int underX = 240, besideX = 200, overX = 320, y = 16, belowY = 60;
    auto* c = connection_->get();
    for (std::uint32_t colour : {0xffffffu, 0x000000u, 0xffffffu, 0x336699u}) {
        auto from = out.count();
        xcb_change_window_attributes(c, connection_->root(), XCB_CW_BACK_PIXEL, &colour);
        xcb_clear_area(c, 0, connection_->root(), 0, 0, 0, 0);
        test::roundTrip(*connection_);
        EXPECT_TRUE(out.waitFor(from,
                                [&](const CapturedFrame& f) {
                                    return pixel(f, underX, y) == colour &&
                                           pixel(f, besideX, y) == colour;
                                }))
            << std::hex << colour;
    }
    auto from = out.count();
    below.fill(0x0044aa);
    test::roundTrip(belowApp);
    EXPECT_TRUE(out.waitFor(from, [&](const CapturedFrame& f) {
        return pixel(f, overX, y) == 0x0044aau && pixel(f, overX, belowY) == 0x0044aau;
    }));
    stream->stop();

    // Within a frame of each change the desktop under the bar is the one beside it.
    auto frames = out.all();
    ASSERT_FALSE(frames.empty());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(countHue(frames[i], 1), 0) << "our window shows in frame " << i;
        auto same = [&](std::size_t n) {
            return pixel(frames[n], underX, y) == pixel(frames[n], besideX, y);
        };
        if (!same(i)) {
            EXPECT_TRUE(i + 1 < frames.size() && same(i + 1))
                << "frame " << i << " under the bar: " << std::hex << pixel(frames[i], underX, y)
                << ", beside it: " << pixel(frames[i], besideX, y);
        }
    }
}

// A root background tiled from a picture that no property names (as `xsetroot -bitmap` sets
// one), 100 pixels wide: under our window its stripes line up with those beside it.
TEST_P(CompositedCaptureUnder, ATiledBackgroundLinesUpUnderOurWindow) {
    auto* c = connection_->get();
    const std::uint32_t colours[] = {0x101010, 0x505050, 0x909090, 0xd0d0d0, 0x2060a0};
    auto tile = stripedPicture(*connection_, 100, 20, colours);
    xcb_change_window_attributes(c, connection_->root(), XCB_CW_BACK_PIXMAP, &tile);
    xcb_clear_area(c, 0, connection_->root(), 0, 0, 0, 0);
    xcb_free_pixmap(c, tile);
    TestWindow bar(*connection_, {{225, 0}, {190, 32}}, 0x00ff00, "velmo", ::getpid());
    test::roundTrip(*connection_);
    Frames out;
    auto stream = startStream(out);
    auto shows = [&](const CapturedFrame& f) {
        for (int x = 200; x < 440; ++x)
            if (pixel(f, x, 16) != colours[x % 100 / 20]) return false;
        return true;
    };
    auto frame = out.waitFor(0, shows);
    stream->stop();
    EXPECT_TRUE(frame) << "the stripes under the bar are off";
}

// A left-out window that paints itself again and again (a timer in the recording bar) changes
// nothing in the picture: no frame reports a change where it lies. A change beside it does.
TEST_P(CompositedCaptureUnder, OurWindowRepaintingChangesNothing) {
    x11::Connection belowApp(connection_->displayName());
    TestWindow below(belowApp, {{300, 0}, {80, 100}}, 0x884400, "Below", kOtherPid);
    TestWindow bar(*connection_, {{225, 0}, {190, 32}}, 0x00ff00, "velmo", ::getpid());
    test::roundTrip(belowApp);
    test::roundTrip(*connection_);
    Frames out;
    auto stream = startStream(out);
    ASSERT_TRUE(out.waitFor(0, [](const CapturedFrame&) { return true; }));
    for (int i = 0; i < 20; ++i) {
        bar.fillRect({{double(i * 9), 4}, {9, 24}}, i % 2 ? 0x00ff00 : 0x00ee00);
        test::roundTrip(*connection_);
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a tick apart
    }
    below.fillRect({{0, 50}, {80, 50}}, 0x0044aa);
    test::roundTrip(belowApp);
    auto marked =
        out.waitFor(0, [](const CapturedFrame& f) { return pixel(f, 320, 70) == 0x0044aau; });
    ASSERT_TRUE(marked);
    stream->stop();
    const Rect barArea{{225, 0}, {190, 32}};
    auto frames = out.all();
    for (std::size_t i = 1; i < frames.size(); ++i)
        for (const auto& r : frames[i].dirtyRects) {
            const bool overlaps = r.origin.x < barArea.origin.x + barArea.size.width &&
                                  barArea.origin.x < r.origin.x + r.size.width &&
                                  r.origin.y < barArea.size.height;
            EXPECT_FALSE(overlaps) << "frame " << i << " reports a change at " << r.origin.x << ","
                                   << r.origin.y << " " << r.size.width << "x" << r.size.height;
        }
    EXPECT_FALSE(marked->dirtyRects.empty());
}

INSTANTIATE_TEST_SUITE_P(Desktops, CompositedCaptureUnder,
                         ::testing::Values(Desktop::bare, Desktop::openbox),
                         [](const ::testing::TestParamInfo<Desktop>& desktop) {
                             return desktop.param == Desktop::bare ? "NoWindowManager" : "Openbox";
                         });

// Under a compositing manager, which paints the desktop itself, the frame shows the desktop as
// the manager does: a picture the desktop names, changed during the take (a tile, its stripes in
// place), and the manager's own colour where none is named. Each change within a frame.
class CompositedCaptureManaged : public CompositedCapture {};

TEST_P(CompositedCaptureManaged, TheDesktopsPictureShowsAsTheManagerShowsIt) {
    auto* c = connection_->get();
    auto name = connection_->atom("_XROOTPMAP_ID");
    // What the screen shows at (x, 200): the manager's picture.
    auto screenAt = [&](int x) {
        x11::Reply<xcb_get_image_reply_t> image(
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, connection_->root(),
                                              std::int16_t(x), 200, 1, 1, ~0u),
                                nullptr));
        return image ? test::pixelAt(xcb_get_image_data(image.get()), 4, 0, 0) & 0xFFFFFFu : 0u;
    };
    Frames out;
    auto stream = startStream(out);
    ASSERT_TRUE(out.waitFor(0, [](const CapturedFrame&) { return true; }));
    const int xs[] = {5, 130, 333, 517, 600};
    std::uint32_t expected[std::size(xs)] = {};
    // Each change: the picture to name (none: the property goes).
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const std::uint32_t colours[] = {0x203040u + std::uint32_t(round) * 0x201008u,
                                         0x804020u + std::uint32_t(round) * 0x081020u, 0x30c060u};
        xcb_pixmap_t picture = XCB_NONE;
        if (round < 5) {
            picture = stripedPicture(*connection_, 90, 30, colours);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, connection_->root(), name,
                                XCB_ATOM_PIXMAP, 32, 1, &picture);
        } else {
            xcb_delete_property(c, connection_->root(), name);
        }
        // Wait until the manager shows it, then for the frame that does.
        const auto from = out.count();
        test::roundTrip(*connection_);
        // Without a picture the manager fills with one colour of its own; it may paint the
        // screen in parts, so that one colour everywhere is what it shows once done.
        const auto last = std::to_array(expected);
        for (int i = 0; i < 2000; ++i) {
            bool shown = true;
            for (std::size_t k = 0; k < std::size(xs); ++k) {
                auto now = screenAt(xs[k]);
                expected[k] = now;
                if (round < 5 ? now != colours[xs[k] % 90 / 30]
                              : now == last[k] || now != expected[0])
                    shown = false;
            }
            if (shown) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        auto matches = [&](const CapturedFrame& f) {
            for (std::size_t k = 0; k < std::size(xs); ++k)
                if (pixel(f, xs[k], 200) != expected[k]) return false;
            return true;
        };
        ASSERT_TRUE(out.waitFor(from, matches)) << "the frames never show the manager's picture";
        // The first frame after the change, or the one after it.
        auto frames = out.all();
        EXPECT_TRUE(matches(frames.at(from)) ||
                    (from + 1 < frames.size() && matches(frames[from + 1])));
        if (picture != XCB_NONE) xcb_free_pixmap(c, picture);
    }
    stream->stop();
}

INSTANTIATE_TEST_SUITE_P(Desktops, CompositedCaptureManaged, ::testing::Values(Desktop::picom),
                         [](const ::testing::TestParamInfo<Desktop>&) {
                             return std::string("OpenboxWithPicom");
                         });

// A window that never stops moving (a video, a drag) must not keep the desktop elsewhere from
// being read: the capture once put off every read of the root while any window moved, and the
// reads it owed piled up until each tick took seconds.
TEST(CompositedCaptureBusy, TheDesktopKeepsUpWhileAWindowMovesElsewhere) {
    std::string skip;
    auto xvfb = test::XvfbServer::start({kWidth, kHeight, 24}, skip);
    if (!xvfb) GTEST_SKIP() << skip;
    x11::Connection connection(xvfb->display());
    x11::Connection moverConnection(xvfb->display());
    TestWindow mover(moverConnection, {{0, 0}, {40, 40}}, 0x808080, "Mover", kOtherPid);
    std::atomic<bool> stop{false};
    std::thread moving([&] {
        for (int n = 0; !stop; ++n) {
            mover.move(n % 100, 0);
            test::roundTrip(moverConnection);
        }
    });
    x11::X11ScreenCapture capture(xvfb->display(), std::make_shared<pulse::PulseAudioSources>());
    Frames out;
    StreamConfig config;
    config.width = kWidth;
    config.height = kHeight;
    config.frameRate = 30;
    auto stream = capture.makeStream(
        {CaptureFilter::Kind::display, capture.content().displays.at(0).id, {::getpid()}, {}},
        config);
    stream->addOutput(&out, StreamOutputType::screen);
    stream->start();
    auto* c = connection.get();
    for (std::uint32_t colour : {0x336699u, 0x996633u, 0x339966u}) {
        auto from = out.count();
        xcb_change_window_attributes(c, connection.root(), XCB_CW_BACK_PIXEL, &colour);
        xcb_clear_area(c, 0, connection.root(), 0, 0, 0, 0);
        xcb_flush(c);
        EXPECT_TRUE(
            out.waitFor(from, [&](const CapturedFrame& f) { return pixel(f, 400, 300) == colour; }))
            << std::hex << colour;
    }
    stream->stop();
    stop = true;
    moving.join();
}

TEST(CompositedCaptureFallback, WithoutCompositeTheWholeScreenIsRecordedAsShown) {
    std::string skip;
    auto xvfb = test::XvfbServer::start({kWidth, kHeight, 24, false}, skip);
    if (!xvfb) GTEST_SKIP() << skip;
    x11::Connection connection(xvfb->display());
    x11::X11ScreenCapture capture(xvfb->display(), std::make_shared<pulse::PulseAudioSources>());
    EXPECT_FALSE(capture.canExcludeApplications());
    TestWindow own(connection, {{10, 10}, {100, 100}}, 0x00ff00, "velmo", ::getpid());
    Frames out;
    StreamConfig config;
    config.width = kWidth;
    config.height = kHeight;
    auto stream = capture.makeStream(
        {CaptureFilter::Kind::display, capture.content().displays.at(0).id, {::getpid()}, {}},
        config);
    stream->addOutput(&out, StreamOutputType::screen);
    stream->start();
    ASSERT_TRUE(out.waitFor(0, [](const CapturedFrame& f) { return pixel(f, 50, 50) == 0xff00u; }));
}

} // namespace
} // namespace velmo
