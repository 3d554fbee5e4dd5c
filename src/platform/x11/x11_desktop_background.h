#pragma once

// What lies under all windows in the captured area. Without a compositing manager: the root's
// background picture where a desktop names one (_XROOTPMAP_ID), else black, brought up to date
// from the root window itself wherever no window covers it, and from the root's own background
// where windows cover it (RootBackdrop). Reads of the root are staged and kept only when the
// caller knows no window appeared meanwhile. Under a compositing manager, which paints the desktop
// itself: the picture the desktop names, tiled from the root's corner, else the manager's grey;
// read again whenever the desktop names another picture or draws on it. Used on one thread.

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
    ~DesktopBackground();
    DesktopBackground(const DesktopBackground&) = delete;
    DesktopBackground& operator=(const DesktopBackground&) = delete;

    // Whether the root shows the background where no window lies: not while a compositing
    // manager paints the screen through its own overlay. Known from events, without asking.
    bool rootShowsBackground() const { return !managed_; }
    // Takes an event of the connection; true when it told that a compositing manager came or
    // went, or that the desktop named another picture (everything is read again then).
    bool handle(const xcb_generic_event_t* event);
    // Takes a damage report for `drawable`; true when it was the background picture's. Its new
    // pixels are read by settle().
    bool damaged(xcb_drawable_t drawable);
    // Reads the picture again if it was drawn on; true when the background changed.
    bool settle();
    // The whole root was painted again: its background may be another one.
    void rootRepainted();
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
    // The picture the desktop names as its background, or none; watched for drawing.
    xcb_pixmap_t namedPicture();
    // Looks up the named picture and its width; with `paint`, fills the background with it,
    // tiled from the root's corner, or with the colour shown where there is none.
    void readPicture(bool paint);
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
    std::vector<xcb_atom_t> pictureNames_; // root properties naming the picture, first first
    xcb_pixmap_t picture_ = XCB_NONE;
    int pictureWidth_ = 0;
    std::uint32_t pictureDamage_ = 0; // on picture_
    bool pictureDrawn_ = false;
};

} // namespace velmo::x11
