/*
 * Takes the recording keys from up to two sources that feed the same action: X key registrations
 * first, then, on Wayland, the desktop's portal. Once the portal reports its shortcuts bound, the
 * X keys are released, so one press acts once. From then on the queries answer from the portal.
 */
#include "ui/shell/global_shortcuts.h"

#include "model/string_table.h"
#include "platform/desktop/global_keys.h"
#include "platform/desktop/portal_shortcuts.h"
#include "platform/process/log.h"
#include "platform/wayland/wayland_screen_capture.h"

namespace velmo::ui {

namespace {

// X modifier bits: Shift and Mod4 (Super).
constexpr std::uint16_t kShiftSuper = 0x01 | 0x40;

// The portal's ids in the order of the action's numbers.
const char* const kPortalIDs[] = {"start-recording", "pause-recording", "stop-recording"};

} // namespace

GlobalShortcuts::Desktop GlobalShortcuts::thisDesktop() {
    return {{}, wayland::isWaylandSession(), {}};
}

GlobalShortcuts::GlobalShortcuts(MainLoop& loop, Action action, Desktop desktop) {
    try {
        // A failure here is only logged: keys_ stays null and the portal below still gets its
        // turn.
        keys_ = GlobalKeys::x11(
            loop, {{0, 'r', kShiftSuper}, {1, 'p', kShiftSuper}, {2, 's', kShiftSuper}}, action,
            desktop.display);
    } catch (const std::exception& e) {
        syslog::error("shortcuts", std::string("The recording shortcuts are off: ") + e.what());
    }
    if (!desktop.wayland) return;
    std::vector<PortalShortcut> shortcuts{
        {kPortalIDs[0], localized("Start recording"), "LOGO+SHIFT+r"},
        {kPortalIDs[1], localized("Pause or resume recording"), "LOGO+SHIFT+p"},
        {kPortalIDs[2], localized("Stop recording"), "LOGO+SHIFT+s"},
    };
    portal_ = PortalShortcuts::bind(
        std::move(shortcuts),
        [action](const std::string& id) {
            // The position in kPortalIDs is the action's number, so "pause-recording" calls
            // action(1, 0). An id that isn't in the list does nothing.
            for (std::uint32_t i = 0; i < std::size(kPortalIDs); ++i)
                if (id == kPortalIDs[i]) action(i, 0);
        },
        [this](PortalShortcuts::State state) {
            // XWayland's keys would act a second time while we are in front.
            if (state == PortalShortcuts::State::bound) keys_.reset();
        },
        desktop.portalBus);
}

// Defined here because the header only forward-declares the classes that the two unique_ptr
// members delete.
GlobalShortcuts::~GlobalShortcuts() = default;

bool GlobalShortcuts::heldByDesktop() const {
    // Outside Wayland portal_ is null, so this and refusedByDesktop() are both false.
    return portal_ && portal_->state() == PortalShortcuts::State::bound;
}

bool GlobalShortcuts::refusedByDesktop() const {
    return portal_ && portal_->state() == PortalShortcuts::State::unavailable;
}

std::size_t GlobalShortcuts::registered() const {
    if (heldByDesktop()) return portal_->bound().size();
    return keys_ ? keys_->registered().size() : 0;
}

std::string GlobalShortcuts::conflictNotice() {
    return localized("A recording shortcut is used by another app. Quit that app to use "
                     "Super+Shift+R, Super+Shift+P and Super+Shift+S in Brisora Recorder.");
}

} // namespace velmo::ui
