/*
 * Lists what can be captured on an X display and makes the streams that capture it. The listing
 * runs over one connection kept between calls and reopened after it breaks, under a mutex that
 * also guards the remembered answer about compositing. Streams get the display's name and the
 * shared sound source instead of that connection, so a running stream doesn't contend for the
 * mutex.
 */
#include "platform/x11/x11_screen_capture.h"

#include "platform/x11/x11_composited_capture.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desktop.h"
#include "platform/x11/x11_screen_stream.h"

#include <algorithm>
#include <set>

namespace velmo::x11 {

namespace {

// Shares of a monitor along each edge that lie outside the work area; none when all are 0.
std::optional<Insets> insetsOf(const Rect& frame, const Rect& work) {
    // The part of the work area that lies on this monitor. For a 1920 × 1080 monitor at 0, 0 whose
    // work area starts at y = 27 and reaches the bottom, y0 is 27 and the top share is 27 / 1080 =
    // 0.025; the other three are 0.
    double x0 = std::max(frame.origin.x, work.origin.x);
    double y0 = std::max(frame.origin.y, work.origin.y);
    double x1 = std::min(frame.origin.x + frame.size.width, work.origin.x + work.size.width);
    double y1 = std::min(frame.origin.y + frame.size.height, work.origin.y + work.size.height);
    // Without an overlap the shares would mean nothing, and an empty frame would divide by zero.
    if (x1 <= x0 || y1 <= y0 || frame.size.width <= 0 || frame.size.height <= 0)
        return std::nullopt;
    Insets in;
    in.l = (x0 - frame.origin.x) / frame.size.width;
    in.r = (frame.origin.x + frame.size.width - x1) / frame.size.width;
    in.t = (y0 - frame.origin.y) / frame.size.height;
    in.b = (frame.origin.y + frame.size.height - y1) / frame.size.height;
    if (in.l == 0 && in.r == 0 && in.t == 0 && in.b == 0) return std::nullopt;
    return in;
}

} // namespace

X11ScreenCapture::X11ScreenCapture(std::string display,
                                   std::shared_ptr<pulse::PulseAudioSources> sound)
    : display_(std::move(display)), sound_(std::move(sound)) {}

X11ScreenCapture::~X11ScreenCapture() = default;

ShareableContent X11ScreenCapture::content() {
    std::lock_guard lock(mutex_);
    if (!connection_ || connection_->broken()) {
        // Dropped before the new one is made: if that throws, the pointer stays null and the next
        // call tries again.
        connection_.reset();
        connection_ = std::make_unique<Connection>(display_);
    }
    Desktop desktop(*connection_);
    ShareableContent content;
    auto work = desktop.workArea();
    for (const auto& m : desktop.monitors()) {
        Display d;
        d.id = m.id;
        d.name = m.name;
        d.frame = m.frame;
        d.scale = 1;
        d.systemInsets = insetsOf(m.frame, work);
        content.displays.push_back(std::move(d));
    }
    std::set<std::pair<std::int64_t, std::string>> seen;
    for (const auto& w : desktop.windows()) {
        if (!w.onScreen) continue;
        content.windows.push_back({w.id, w.frame, w.layer, w.pid, w.appID,
                                   w.appName.empty() ? w.appID : w.appName, w.title});
        // One entry for each pair of process and application ID, however many windows it has; the
        // first such window on screen gives the name.
        if (seen.insert({w.pid, w.appID}).second)
            content.applications.push_back({w.pid, w.appID, w.appName});
    }
    return content;
}

bool X11ScreenCapture::canExcludeApplications() const {
    std::lock_guard lock(mutex_);
    // Only a real answer is remembered. A failed connection leaves the optional empty, so a later
    // call asks anew.
    if (!composites_) {
        try {
            Connection connection(display_);
            composites_ = canCompose(connection);
        } catch (const std::exception&) {
            return false; // no display: ask again later
        }
    }
    return *composites_;
}

std::unique_ptr<ScreenStream> X11ScreenCapture::makeStream(const CaptureFilter& filter,
                                                           const StreamConfig& config) {
    return std::make_unique<X11ScreenStream>(display_, sound_, filter, config);
}

} // namespace velmo::x11
