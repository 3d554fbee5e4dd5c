#include "platform/wayland/wayland_screen_capture.h"

#include "model/velmo_error.h"
#include "platform/wayland/wayland_outputs.h"
#include "platform/wayland/wayland_screen_stream.h"

#include <cstdlib>
#include <string_view>

namespace velmo::wayland {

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

std::unique_ptr<ScreenStream> WaylandScreenCapture::makeStream(const CaptureFilter& filter,
                                                               const StreamConfig& config) {
    Rect display;
    if (filter.kind == CaptureFilter::Kind::display)
        for (const auto& o : listOutputs())
            if (o.id == filter.id) display = o.frame;
    return std::make_unique<WaylandScreenStream>(settings_, sound_, pointer_, filter, config,
                                                 display);
}

} // namespace velmo::wayland
