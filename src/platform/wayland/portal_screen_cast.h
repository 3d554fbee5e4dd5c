#pragma once

// A screen-cast session of the desktop portal (org.freedesktop.portal.ScreenCast): the desktop
// asks the user what to share (or restores an earlier choice from a token) and hands back a
// PipeWire remote with one stream of the chosen monitor or window.
//
// Threads: any one thread at a time; every call blocks. The session stays open until close() or
// destruction: the portal ends the cast when its D-Bus connection goes away.

#include "model/velmo_error.h"
#include "platform/capture/share_declined.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velmo::wayland {

using velmo::ShareDeclined;

class PortalScreenCast {
public:
    enum class Source { monitor, window };

    struct Offer {
        bool available = false;  // a ScreenCast portal answers on the session bus
        bool monitors = false;   // it can share monitors
        bool windows = false;    // it can share single windows
        bool cursorData = false; // it can send the pointer as stream metadata
        bool restorable = false; // it keeps a choice through a restore token
    };

    struct Started {
        std::uint32_t node = 0;    // the PipeWire node of the stream
        int x = 0, y = 0;          // the monitor's place, where the portal says
        int width = 0, height = 0; // the stream's size in desktop units, 0 when unknown
        bool cursorData = false;   // the pointer arrives as metadata (else not at all)
        std::string restoreToken;  // what to keep for the next session; may be empty
    };

    // What the portal on the session bus offers; never throws.
    static Offer offer();

    // Connects to the session bus. Throws VelmoError when there is none or no ScreenCast portal.
    PortalScreenCast();
    ~PortalScreenCast(); // closes
    PortalScreenCast(const PortalScreenCast&) = delete;
    PortalScreenCast& operator=(const PortalScreenCast&) = delete;

    // Creates the session, selects the source and starts it. A monitor choice is kept: the
    // portal restores `restoreToken` while it still knows it. The portal's dialog opens over
    // `parentWindow` (a portal window handle, "x11:…"; empty for none). Throws ShareDeclined
    // when the user declines, VelmoError (with the portal's reason where it gives one) when the
    // portal fails.
    Started start(Source source, const std::string& restoreToken,
                  const std::string& parentWindow = {});
    // A file descriptor of the PipeWire remote that carries the stream; the caller owns it.
    int openPipeWireRemote();
    void close();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace velmo::wayland
