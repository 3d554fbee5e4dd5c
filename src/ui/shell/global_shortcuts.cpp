#include "ui/shell/global_shortcuts.h"

#include "platform/global_keys.h"
#include "platform/log.h"

namespace velmo::ui {

namespace {

// X modifier bits: Shift and Mod4 (Super).
constexpr std::uint16_t kShiftSuper = 0x01 | 0x40;

} // namespace

GlobalShortcuts::GlobalShortcuts(MainLoop& loop, Action action, const std::string& display) {
    try {
        keys_ = GlobalKeys::x11(
            loop, {{0, 'r', kShiftSuper}, {1, 'p', kShiftSuper}, {2, 's', kShiftSuper}},
            std::move(action), display);
    } catch (const std::exception& e) {
        syslog::error("shortcuts", std::string("The recording shortcuts are off: ") + e.what());
    }
}

GlobalShortcuts::~GlobalShortcuts() = default;

std::size_t GlobalShortcuts::registered() const {
    return keys_ ? keys_->registered().size() : 0;
}

const char* GlobalShortcuts::conflictNotice() {
    return "A recording shortcut is used by another app. Quit that app to use Super+Shift+R, "
           "Super+Shift+P and Super+Shift+S in Brisora Recorder.";
}

} // namespace velmo::ui
