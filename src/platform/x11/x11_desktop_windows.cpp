#include "platform/desktop/desktop_windows.h"
#include "platform/x11/x11_connection.h"

#include <xcb/xcb.h>

namespace velmo {

namespace {

// Every desktop, as _NET_WM_DESKTOP says it.
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

class X11DesktopWindows final : public DesktopWindows {
public:
    explicit X11DesktopWindows(const std::string& display) : x_(display) {}

    bool compositing() override {
        // A compositing manager owns the _NET_WM_CM_Sn selection of its screen.
        auto atom = x_.atom("_NET_WM_CM_S" + std::to_string(x_.screenNumber()));
        x11::Reply<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
            x_.get(), xcb_get_selection_owner(x_.get(), atom), nullptr));
        return reply && reply->owner != XCB_WINDOW_NONE;
    }

    void showOnAllDesktops(std::uint64_t window) override {
        auto id = static_cast<xcb_window_t>(window);
        auto desktop = x_.atom("_NET_WM_DESKTOP");
        // Read by the window manager when it maps the window...
        xcb_change_property(x_.get(), XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1,
                            &kAllDesktops);
        // ...and asked for of a window it manages already.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = desktop;
        message.data.data32[0] = kAllDesktops;
        message.data.data32[1] = 1; // from an application
        xcb_send_event(x_.get(), 0, x_.root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(x_.get());
    }

private:
    x11::Connection x_;
};

} // namespace

std::unique_ptr<DesktopWindows> DesktopWindows::x11(const std::string& display) {
    return std::make_unique<X11DesktopWindows>(display);
}

} // namespace velmo
