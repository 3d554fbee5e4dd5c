/*
 * Captures a screen area or a window at a steady rate on its own thread and passes the frames
 * through the relay to the frame handler. start() sets up the X objects and picks one of two ways:
 * composing the picture from separate windows, or copying from a drawable that XDamage watches.
 * run() paces the ticks with wait() and calls captureOnce(), which hands on a picture or an idle
 * frame, or reports an error and ends the loop. `state_` holds the X side from start() to stop();
 * the capture thread uses it in between, so stop() joins that thread before taking it apart.
 */
#include "platform/x11/x11_frame_source.h"

#include "model/velmo_error.h"
#include "platform/capture/capture_ticks.h"
#include "platform/media/opaque_copy.h"
#include "platform/process/clock.h"
#include "platform/process/log.h"
#include "platform/x11/x11_composited_capture.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_monitor_watch.h"
#include "platform/x11/x11_shm_grabber.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/xfixes.h>

namespace velmo::x11 {

namespace {

Rect intersect(const Rect& a, const Rect& b) {
    double x0 = std::max(a.origin.x, b.origin.x);
    double y0 = std::max(a.origin.y, b.origin.y);
    double x1 = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
    double y1 = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
    // Rectangles that miss or only touch each other give an all-zero one, so testing one side of
    // the result is enough to tell that it is empty.
    if (x1 <= x0 || y1 <= y0) return {};
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}

const char* const kWindowClosed = textKey("The window being recorded was closed.");
const char* const kDisplayClosed = textKey("The display closed while recording.");
// The take keeps one picture size and pointer frame: it ends here, and keeps what it has.
const char* const kDisplayChanged =
    textKey("The display's resolution or arrangement changed, so the recording stopped.");

} // namespace

// The X side of one run. Members are destroyed in reverse order, so the connection, declared
// first, outlives the objects built on it.
struct FrameSource::State {
    std::unique_ptr<Connection> connection;
    std::unique_ptr<CompositedCapture> composited;
    std::unique_ptr<ShmGrabber> grabber;
    std::unique_ptr<MonitorWatch> monitor;
    // True once the window is redirected. Damage and copies then use the window's own coordinates;
    // otherwise they use the root's.
    bool composite = false;
    // Stays 0 when the picture is composed from windows; stop() takes that as the sign that there
    // is nothing to destroy.
    xcb_damage_damage_t damage = 0;
    xcb_xfixes_region_t changes = 0;
    // Set only after a successful copy and cleared after a failed one, so that a mismatch with the
    // current area means the whole picture is due.
    Size lastSize; // of the area captured last
};

// `onFrame_` runs on the relay's thread, while `onError_` is called straight from the capture
// thread.
FrameSource::FrameSource(Region region, FrameHandler onFrame, ErrorHandler onError)
    : region_(std::move(region)), onFrame_(std::move(onFrame)), onError_(std::move(onError)),
      relay_([this](GrabbedFrame&& frame) { onFrame_(std::move(frame)); }) {}

FrameSource::~FrameSource() {
    stop();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void FrameSource::start() {
    if (region_.outWidth <= 0 || region_.outHeight <= 0 || region_.frameRate <= 0)
        throw VelmoError("The capture size or rate isn't valid.");
    // Built in a local and moved to `state_` only when all of it worked: a throw on the way closes
    // the connection, and the server frees what was made over it.
    auto state = std::make_unique<State>();
    state->connection = std::make_unique<Connection>(region_.display);
    auto& connection = *state->connection;
    auto* c = connection.get();
    if (!connection.extensionEvent(&xcb_damage_id) || !connection.extensionEvent(&xcb_xfixes_id))
        throw VelmoError("The display server can't report screen changes (XDamage is missing).");
    // Both extensions require a client to state its version before it uses their other requests,
    // so these replies are more than a check.
    Reply<xcb_xfixes_query_version_reply_t> xfixes(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
    Reply<xcb_damage_query_version_reply_t> damage(
        xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    if (!xfixes || !damage)
        throw VelmoError("The display server can't report screen changes (XDamage is missing).");

    xcb_drawable_t watched = connection.root();
    int maxWidth = connection.screen()->width_in_pixels;
    int maxHeight = connection.screen()->height_in_pixels;
    if (region_.window != XCB_NONE) {
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, region_.window), nullptr));
        if (!geometry) throw VelmoError("That window is no longer open. Choose another one.");
        // Naming a window's pixmap needs Composite 0.2. Without it `watched` stays the root, and
        // the window is cut out of the screen with whatever covers it.
        if (connection.extensionEvent(&xcb_composite_id)) {
            Reply<xcb_composite_query_version_reply_t> version(xcb_composite_query_version_reply(
                c, xcb_composite_query_version(c, 0, 2), nullptr));
            if (version && (version->major_version > 0 || version->minor_version >= 2)) {
                // Keeps the window's own pixels even where other windows cover it.
                xcb_composite_redirect_window(c, region_.window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
                state->composite = true;
                watched = region_.window;
            }
        }
    }
    composited_ = false;
    sharedMemory_ = true;
    if (region_.window == XCB_NONE && region_.composited) {
        Rect area = intersect(region_.rect, {{0, 0}, {double(maxWidth), double(maxHeight)}});
        PixelBox box{int(area.origin.x), int(area.origin.y), int(area.size.width),
                     int(area.size.height)};
        // Only a VelmoError falls back to copying the root. `composited` is then still null, which
        // sends the code below down the damage path.
        try {
            if (box.empty()) throw VelmoError("That area lies outside the screen.");
            state->composited =
                std::make_unique<CompositedCapture>(connection, box, region_.leftOut);
            composited_ = true;
        } catch (const VelmoError& e) {
            syslog::info("capture", std::string(e.what()) +
                                        " Recording the whole screen as shown: Brisora "
                                        "Recorder's own windows and hidden apps will show.");
        }
    }
    if (!state->composited) {
        state->grabber = std::make_unique<ShmGrabber>(connection, maxWidth, maxHeight);
        sharedMemory_ = state->grabber->usesSharedMemory();
        state->changes = xcb_generate_id(c);
        xcb_xfixes_create_region(c, state->changes, 0, nullptr);
        state->damage = xcb_generate_id(c);
        // At this level the server sends one event when the damage goes from empty to not empty,
        // then stays quiet until it is subtracted. captureOnce() must therefore subtract it, or no
        // further change would wake wait().
        xcb_damage_create(c, state->damage, watched, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    }
    if (region_.window == XCB_NONE && region_.monitor)
        state->monitor = std::make_unique<MonitorWatch>(region_.display, *region_.monitor);
    xcb_flush(c);
    // Kept for later starts and closed in the destructor. Non-blocking, so the read in stop()
    // returns even if nothing was written.
    if (wakeFd_ < 0) wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) throw VelmoError("The screen capture couldn't start.");
    state_ = std::move(state);
    // The flag is cleared and the relay runs before the capture thread starts, because its first
    // tick looks at the one and hands a frame to the other.
    stopping_ = false;
    relay_.start();
    thread_ = std::thread([this] { run(); });
    // Named, so a profile tells the capture's threads apart.
    ::pthread_setname_np(thread_.native_handle(), "velmo.grab");
}

void FrameSource::stop() {
    // Set before the write, so that the woken thread finds it. A capture that ended by itself
    // still leaves a thread to join here.
    stopping_ = true;
    if (thread_.joinable()) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
        thread_.join();
        std::uint64_t count;
        // Empties the eventfd. Left readable, it would make each ppoll() of the next run return at
        // once.
        n = ::read(wakeFd_, &count, sizeof count);
    }
    // Comes after the join, when no more frames can be handed over; those still waiting reach the
    // handler before this returns.
    relay_.finish();
    if (state_) {
        auto n = counts();
        // Where the changes on screen went; benchmarks read this line.
        char line[200];
        // The mean divides by one picture fewer, as run() does not time its first: 101 pictures
        // and 500,000,000 ns give 5.00 ms.
        std::snprintf(line, sizeof line,
                      "screen counts: ticks %llu late %llu pictures %llu unchanged %llu "
                      "relay-dropped %llu picture-ms mean %.2f longest %.2f",
                      (unsigned long long)n.ticks, (unsigned long long)n.late,
                      (unsigned long long)n.pictures, (unsigned long long)n.unchanged,
                      (unsigned long long)n.relayDropped,
                      n.pictures > 1 ? double(n.pictureNanos) / 1e6 / double(n.pictures - 1) : 0.0,
                      double(n.longestPicture) / 1e6);
        syslog::info("capture", line);
        auto* c = state_->connection->get();
        // Released while the connection it was built on still exists. For the rest, a broken
        // connection means there is no server left to ask.
        state_->composited.reset();
        if (!state_->connection->broken() && state_->damage) {
            xcb_damage_destroy(c, state_->damage);
            xcb_xfixes_destroy_region(c, state_->changes);
            if (state_->composite)
                xcb_composite_unredirect_window(c, region_.window,
                                                XCB_COMPOSITE_REDIRECT_AUTOMATIC);
            xcb_flush(c);
        }
        state_->grabber.reset();
        state_.reset();
    }
}

// May be called during a capture. Each number is read on its own, so together they need not
// describe the same instant.
FrameSource::Counts FrameSource::counts() const {
    Counts n;
    n.ticks = ticks_.load(std::memory_order_relaxed);
    n.late = late_.load(std::memory_order_relaxed);
    n.pictures = pictures_.load(std::memory_order_relaxed);
    n.unchanged = unchanged_.load(std::memory_order_relaxed);
    n.relayDropped = relay_.dropped();
    n.pictureNanos = pictureNanos_.load(std::memory_order_relaxed);
    n.longestPicture = longestPicture_.load(std::memory_order_relaxed);
    return n;
}

// Returns false only when stopping; true means the time has come or, with `screen` set, that the
// display has something to say.
bool FrameSource::wait(std::chrono::steady_clock::time_point until, bool screen) {
    auto& connection = *state_->connection;
    for (;;) {
        if (stopping_) return false;
        // A broken connection reads as ready: the tick finds it broken and says so.
        if (screen && (connection.eventWaiting() || connection.broken())) return true;
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::nanoseconds::zero()) return true;
        // ppoll() wants whole seconds and the remainder apart: 1.25 s left becomes 1 and
        // 250,000,000.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec timeout{static_cast<time_t>(seconds.count()),
                               static_cast<long>((left - seconds).count())};
        pollfd fds[2] = {{wakeFd_, POLLIN, 0},
                         {xcb_get_file_descriptor(connection.get()), POLLIN, 0}};
        // Any wake-up goes round the loop, which checks all conditions again and works out the
        // time left anew, so a signal neither ends nor lengthens the wait. Other failures count as
        // time reached.
        if (::ppoll(fds, screen ? 2 : 1, &timeout, nullptr) < 0 && errno != EINTR) return true;
    }
}

void FrameSource::run() {
    // Rounded down to whole nanoseconds: 60 frames a second give 16,666,666.
    const std::chrono::nanoseconds interval(1'000'000'000LL / region_.frameRate);
    CaptureTicks ticks(interval, std::chrono::steady_clock::now());
    auto next = std::chrono::steady_clock::now();
    bool first = true;
    for (;;) {
        // Until the tick opens only a stop ends the wait; from then on a reported change does.
        if (!first && !wait(ticks.opens(), false)) return;
        if (!wait(next, !first)) return;
        auto taken = std::chrono::steady_clock::now();
        ticks_.fetch_add(1, std::memory_order_relaxed);
        // Late means a full interval or more behind: at 60 frames a second, a tick due at 100 ms
        // and taken at 117 ms counts, one taken at 110 ms does not.
        if (taken - next >= interval) late_.fetch_add(1, std::memory_order_relaxed);
        // captureOnce() tells only whether to go on, so the counter is compared before and after
        // to see whether this tick made a picture.
        const auto pictures = pictures_.load(std::memory_order_relaxed);
        if (!captureOnce(first)) return;
        // The first picture reads every window whole, before the take starts: not counted.
        if (!first && pictures_.load(std::memory_order_relaxed) != pictures) {
            const std::int64_t spent = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::steady_clock::now() - taken)
                                           .count();
            pictureNanos_.fetch_add(spent, std::memory_order_relaxed);
            // A plain load and store will do, since only the capture thread raises this value.
            if (spent > longestPicture_.load(std::memory_order_relaxed))
                longestPicture_.store(spent, std::memory_order_relaxed);
        }
        first = false;
        next = ticks.next(taken);
    }
}

// Counted before the relay sees the frame, so pictures the relay later drops are included.
void FrameSource::handOn(GrabbedFrame&& frame) {
    (frame.image.isNull() ? unchanged_ : pictures_).fetch_add(1, std::memory_order_relaxed);
    relay_.hand(std::move(frame));
}

// Returns false only after reporting an error, which ends run(). True does not promise a frame: an
// area off the screen or a refused copy passes in silence.
bool FrameSource::captureOnce(bool first) {
    auto& connection = *state_->connection;
    auto* c = connection.get();
    if (state_->monitor && state_->monitor->changed()) {
        onError_(kDisplayChanged);
        return false;
    }
    if (state_->composited) {
        auto frame = state_->composited->capture(region_.outWidth, region_.outHeight, first);
        if (connection.broken()) {
            onError_(kDisplayClosed);
            return false;
        }
        handOn(std::move(frame));
        return true;
    }
    // The events only serve to wake wait(); what changed is read from the damage region. Emptying
    // the queue before the damage is subtracted lets a later change leave a fresh event for the
    // next wait.
    while (connection.nextEvent()) {
    }
    if (connection.broken()) {
        onError_(kDisplayClosed);
        return false;
    }

    // What is captured, in the watched drawable's coordinates.
    Rect area;
    Rect onScreen; // the same on the root
    xcb_drawable_t drawable = connection.root();
    Rect bounds{{0, 0},
                {double(connection.screen()->width_in_pixels),
                 double(connection.screen()->height_in_pixels)}};
    if (region_.window != XCB_NONE) {
        // Both requests go out before either reply is awaited, which costs one round trip instead
        // of two.
        auto geometryCookie = xcb_get_geometry(c, region_.window);
        auto originCookie = xcb_translate_coordinates(c, region_.window, connection.root(), 0, 0);
        Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, geometryCookie, nullptr));
        Reply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(c, originCookie, nullptr));
        if (!geometry || !origin) {
            onError_(kWindowClosed);
            return false;
        }
        Size size{double(geometry->width), double(geometry->height)};
        if (region_.placeRead) region_.placeRead();
        // An 800 × 600 window at (-100, 50) is read whole from its own (0, 0) when redirected.
        // Read from the root, only the 700 × 600 part from (0, 50) is left.
        if (state_->composite) {
            area = {{0, 0}, size};
            onScreen = {{double(origin->dst_x), double(origin->dst_y)}, size};
        } else {
            area = intersect({{double(origin->dst_x), double(origin->dst_y)}, size}, bounds);
            onScreen = area;
        }
    } else {
        area = intersect(region_.rect, bounds);
    }
    // Returns before the damage is subtracted, so those changes are still there once the area can
    // be seen again.
    if (area.size.width <= 0 || area.size.height <= 0) return true;

    // Moves the gathered damage into `changes` and clears it. This has to precede the copy:
    // something drawn in between is then reported again next tick, whereas clearing afterwards
    // would lose it.
    xcb_damage_subtract(c, state_->damage, XCB_NONE, state_->changes);
    Reply<xcb_xfixes_fetch_region_reply_t> fetched(
        xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, state_->changes), nullptr));
    // A window that changed its size keeps its proportions inside the take, centred.
    const bool fit = region_.window != XCB_NONE;
    const auto place = fit ? fittedPlace(int(area.size.width), int(area.size.height),
                                         region_.outWidth, region_.outHeight)
                           : FittedPlace{0, 0, region_.outWidth, region_.outHeight};
    std::optional<ShownPlace> shown;
    if (fit)
        shown = ShownPlace{
            onScreen,
            {{double(place.x), double(place.y)}, {double(place.width), double(place.height)}}};
    // Scales from the area to its place in the output. With an area of 1920 × 1080 at (100, 50)
    // and an output of 1280 × 720, damage {400, 200, 60, 30} becomes {200, 100, 40, 20}.
    const double sx = place.width / area.size.width;
    const double sy = place.height / area.size.height;
    std::vector<Rect> changed;
    if (fetched) {
        const auto* rects = xcb_xfixes_fetch_region_rectangles(fetched.get());
        for (int i = 0; i < xcb_xfixes_fetch_region_rectangles_length(fetched.get()); ++i) {
            Rect r = intersect({{double(rects[i].x), double(rects[i].y)},
                                {double(rects[i].width), double(rects[i].height)}},
                               area);
            if (r.size.width <= 0) continue;
            changed.push_back({{place.x + (r.origin.x - area.origin.x) * sx,
                                place.y + (r.origin.y - area.origin.y) * sy},
                               {r.size.width * sx, r.size.height * sy}});
        }
    }
    // A new size moves the whole picture (and the bars around it), also when what was drawn at
    // that size was already taken at the old one: its damage is spent, nothing else will come.
    if (first || area.size != state_->lastSize)
        changed = {{{0, 0}, {double(region_.outWidth), double(region_.outHeight)}}};
    // Reached with nothing to show only if the size is the one captured last, so the receiver's
    // previous picture still holds.
    if (changed.empty()) {
        // Nothing changed: the tick is still reported, so the receiver can keep its file current.
        GrabbedFrame idle;
        idle.time = Clock::monotonic().now();
        idle.shown = shown;
        handOn(std::move(idle));
        return true;
    }

    xcb_pixmap_t pixmap = XCB_NONE;
    if (state_->composite) {
        // Named anew for each picture, because the server gives a redirected window a new pixmap
        // when it is resized and an old name would keep showing the old one.
        pixmap = xcb_generate_id(c);
        xcb_composite_name_window_pixmap(c, region_.window, pixmap);
        drawable = pixmap;
    }
    GrabbedFrame frame;
    // Stamped when the server copied the pixels, so a stall before the request does not make
    // the picture look older than it is.
    frame.image = state_->grabber->grab(drawable, int(area.origin.x), int(area.origin.y),
                                        int(area.size.width), int(area.size.height),
                                        region_.outWidth, region_.outHeight, &frame.time, fit);
    // Gives up only this name; the window keeps its contents.
    if (pixmap != XCB_NONE) xcb_free_pixmap(c, pixmap);
    if (frame.image.isNull()) {
        // Its changes are spent: the next tick takes the whole picture.
        state_->lastSize = {};
        // The root can refuse a copy for a moment (a mode change); a window that refuses is gone.
        if (region_.window != XCB_NONE && !connection.broken()) {
            // Tells a closed window from one that just cannot be copied now. If it still answers,
            // the capture goes on and tries again at the next tick.
            Reply<xcb_get_geometry_reply_t> still(
                xcb_get_geometry_reply(c, xcb_get_geometry(c, region_.window), nullptr));
            if (!still) {
                onError_(kWindowClosed);
                return false;
            }
        }
        return true;
    }
    state_->lastSize = area.size;
    frame.changed = std::move(changed);
    frame.shown = shown;
    handOn(std::move(frame));
    return true;
}

} // namespace velmo::x11
