#pragma once

// Pictures of an area of the screen put together from the windows themselves (Composite), so
// chosen windows can be left out: every top-level window is redirected automatically (the
// server, or a running compositing manager, still shows it as before), its pixmap is copied
// where XDamage says it changed, and each frame is composed in stacking order over the desktop
// background without the windows of the left-out processes and applications. Override-redirect
// windows (menus, tooltips) of other programs stay in. Used on the capture thread, with a
// connection of its own.

#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_desktop_background.h"
#include "platform/x11/x11_frame_composer.h"
#include "platform/x11/x11_frame_source.h"
#include "platform/x11/x11_window_owner.h"
#include "platform/x11/x11_window_pixels.h"
#include "platform/x11/x11_window_stack.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace velmo::x11 {

// Whether the server offers what a composited capture needs.
bool canCompose(Connection& connection);

class CompositedCapture {
public:
    // area: root pixels. Throws VelmoError when the server lacks Composite 0.2 or Damage.
    CompositedCapture(Connection& connection, PixelBox area, LeftOutOwners leftOut);
    ~CompositedCapture(); // the windows go back to how they were shown
    CompositedCapture(const CompositedCapture&) = delete;
    CompositedCapture& operator=(const CompositedCapture&) = delete;

    // One tick: the frame at outWidth × outHeight with what changed, or a frame without a
    // picture when nothing did. `first` asks for a whole picture.
    GrabbedFrame capture(int outWidth, int outHeight, bool first);

private:
    struct Pixels {
        std::uint64_t serial = 0;
        std::unique_ptr<WindowPixels> pixels;
    };
    // Handles what the server reported; `moved` gets where windows were shown, moved or hidden.
    void drain(std::vector<PixelBox>& changed, std::vector<PixelBox>* moved = nullptr);
    void reconcile(std::vector<PixelBox>& changed);
    void fetchWindows(std::vector<PixelBox>& changed);
    std::vector<PixelBox> uncovered(const std::vector<PixelBox>& boxes) const;
    // The parts of `boxes` under windows that let the background show: left out, not drawn,
    // translucent or shaped.
    std::vector<PixelBox> behindWindows(const std::vector<PixelBox>& boxes) const;
    std::vector<Layer> layers() const;
    bool drawable(const TrackedWindow& w) const;

    Connection& connection_;
    PixelBox area_;
    std::uint8_t damageEvent_ = 0;
    xcb_damage_damage_t rootDamage_ = 0;
    WindowStack stack_;
    DesktopBackground background_;
    FrameComposer composer_;
    std::map<xcb_window_t, Pixels> pixels_;
    std::vector<PixelBox> backgroundDue_; // root boxes to read again where uncovered
    std::vector<PixelBox> backdropDue_;   // root boxes to paint again under windows
};

} // namespace velmo::x11
