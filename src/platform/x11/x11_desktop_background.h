#pragma once

// What lies under all windows in the captured area: the root's background pixmap
// (_XROOTPMAP_ID) where a desktop sets one, else black, brought up to date from the root window
// itself wherever no window covers it, and from the root's own background where windows cover
// it (RootBackdrop). Reads of the root are staged and kept only when the caller knows no window
// appeared meanwhile. Used on one thread.

#include "platform/media/image_buffer.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_frame_composer.h"
#include "platform/x11/x11_root_backdrop.h"
#include "platform/x11/x11_shm_segment.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace velmo::x11 {

class DesktopBackground {
public:
    // area: the captured part of the root, in root pixels.
    DesktopBackground(Connection& connection, PixelBox area);

    // Whether the root shows the background where no window lies: not while a compositing
    // manager paints the screen through its own overlay. Known from events, without asking.
    bool rootShowsBackground() const { return !managed_; }
    // Takes an event of the connection; true when it told that a compositing manager came or
    // went (everything is read again then).
    bool handle(const xcb_generic_event_t* event);
    // Reads what the root shows in `boxes` (root pixels, uncovered parts only) into a staging copy.
    void read(const std::vector<PixelBox>& boxes);
    // Keeps what read() staged, except where a window moved meanwhile (`moved`, root pixels):
    // there the read may hold the window.
    void commit(const std::vector<PixelBox>& moved);
    // Paints the root's background into `boxes` (root pixels, under windows), where the root
    // shows it; nothing under a compositing manager.
    void readBehind(const std::vector<PixelBox>& boxes);
    // Our own window that reads the background under the others; none under a compositing
    // manager.
    xcb_window_t backdropWindow() const { return backdrop_ ? backdrop_->window() : XCB_NONE; }

    BgraView view() const { return {pixels_.data(), area_.width, area_.height, area_.width * 4}; }

private:
    // rows: the box's first pixel, rows `rowPixels` apart.
    void copyIn(std::vector<std::uint8_t>& target, const PixelBox& box, const std::uint8_t* rows,
                int rowPixels);

    Connection& connection_;
    PixelBox area_;
    ShmSegment segment_;
    std::vector<std::uint8_t> pixels_;
    std::vector<std::uint8_t> staging_;
    std::vector<PixelBox> staged_; // area coordinates
    std::unique_ptr<RootBackdrop> backdrop_;
    xcb_atom_t managerSelection_ = XCB_NONE;
    std::optional<std::uint8_t> fixesEvent_;
    bool managed_ = false;
};

} // namespace velmo::x11
