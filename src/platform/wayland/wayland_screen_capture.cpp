#include "platform/wayland/wayland_screen_capture.h"

#include "model/velmo_error.h"
#include "platform/files/settings.h"
#include "platform/wayland/pipewire_frames.h"
#include "platform/wayland/wayland_outputs.h"
#include "platform/wayland/wayland_screen_stream.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string_view>

namespace velmo::wayland {

namespace {

// The size of the first picture of a started cast, for portals that don't say it.
Size firstPictureSize(PortalScreenCast& portal, std::uint32_t node) {
    std::mutex mutex;
    std::condition_variable arrived;
    Size size;
    bool failed = false;
    PipeWireFrames frames(
        [&](const RawPicture& picture) {
            std::lock_guard lock(mutex);
            size = {double(picture.width), double(picture.height)};
            arrived.notify_all();
        },
        [](const StreamPointer&) {},
        [&](const std::string&) {
            std::lock_guard lock(mutex);
            failed = true;
            arrived.notify_all();
        });
    frames.start(portal.openPipeWireRemote(), node);
    {
        std::unique_lock lock(mutex);
        arrived.wait_for(lock, std::chrono::seconds(10), [&] { return failed || size.width > 0; });
    }
    frames.stop();
    if (size.width <= 0 || size.height <= 0)
        throw VelmoError("The desktop didn't deliver any picture of that window. Try again.");
    return size;
}

} // namespace

bool isWaylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!wayland || !*wayland) return false;
    // XWayland sets DISPLAY too; the session type tells which desktop this really is.
    if (type && std::string_view(type) == "wayland") return true;
    const char* x = std::getenv("DISPLAY");
    return !x || !*x;
}

WaylandScreenCapture::WaylandScreenCapture(Settings& settings,
                                           std::shared_ptr<pulse::PulseAudioSources> sound,
                                           std::shared_ptr<PointerFeed> pointer)
    : settings_(settings), sound_(std::move(sound)), pointer_(std::move(pointer)) {}

ShareableContent WaylandScreenCapture::content() {
    ShareableContent content;
    for (auto& o : listOutputs()) {
        Display d;
        d.id = o.id;
        d.name = std::move(o.name);
        d.frame = o.frame;
        d.scale = o.scale;
        content.displays.push_back(std::move(d));
    }
    if (content.displays.empty()) throw VelmoError("The Wayland desktop shows no display.");
    return content;
}

ScreenAccess WaylandScreenCapture::screenAccess() const {
    // The portal restores a kept choice without a dialog (a window choice is never kept).
    return settings_.getString(kRestoreTokenSetting, "").empty() ? ScreenAccess::asks
                                                                 : ScreenAccess::keptChoice;
}

WindowChoice WaylandScreenCapture::chooseWindow() {
    auto choice = std::make_shared<PortalChoice>();
    choice->portal = std::make_shared<PortalScreenCast>();
    // Each window recording asks: a remembered window would be recorded without a word.
    choice->started = choice->portal->start(PortalScreenCast::Source::window, {}, dialogParent());
    // The stream's own size may be the monitor's (GNOME casts a window into a buffer of the
    // monitor's size and crops it): the window's size is that of its first picture.
    Size size = firstPictureSize(*choice->portal, choice->started.node);
    choice->frame = {{0, 0}, size};
    WindowChoice chosen;
    chosen.window.id = choice->started.node;
    chosen.window.frame = choice->frame;
    chosen.choice = std::move(choice);
    return chosen;
}

std::unique_ptr<ScreenStream> WaylandScreenCapture::makeStream(const CaptureFilter& filter,
                                                               const StreamConfig& config) {
    Rect shown;
    if (filter.kind == CaptureFilter::Kind::display)
        for (const auto& o : listOutputs())
            if (o.id == filter.id) shown = o.frame;
    if (auto chosen = std::dynamic_pointer_cast<PortalChoice>(filter.chosen)) shown = chosen->frame;
    return std::make_unique<WaylandScreenStream>(settings_, sound_, pointer_, filter, config, shown,
                                                 dialogParent());
}

void WaylandScreenCapture::setDialogParent(const std::string& handle) {
    std::lock_guard lock(mutex_);
    dialogParent_ = handle;
}

std::string WaylandScreenCapture::dialogParent() const {
    std::lock_guard lock(mutex_);
    return dialogParent_;
}

} // namespace velmo::wayland
