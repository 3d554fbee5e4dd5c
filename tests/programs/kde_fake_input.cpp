// Moves KWin's pointer, clicks and presses keys through its fake-input protocol, for the KDE
// tests (KWin must run with its permission checks off: the protocol is kept for trusted programs).
//
//   kde_fake_input move X Y | click X Y | key CODE ...   (CODE: an evdev key code)
//
// Each command is carried out once KWin has received the ones before it. Exit status 1 when the
// compositor offers no fake input.

#include "fake-input-client-protocol.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <wayland-client.h>

namespace {

constexpr std::uint32_t kLeftButton = 0x110; // BTN_LEFT
constexpr std::uint32_t kPressed = 1;
constexpr std::uint32_t kReleased = 0;

org_kde_kwin_fake_input* input = nullptr;

void announced(void*, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version) {
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        input = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}
void removed(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kListener{announced, removed};

} // namespace

int main(int argc, char** argv) {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kListener, nullptr);
    wl_display_roundtrip(display);
    if (!input) {
        std::fprintf(stderr, "the compositor offers no fake input\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(input, "velmo tests", "to drive the test desktop");
    for (int i = 1; i < argc; ++i) {
        std::string verb = argv[i];
        auto number = [&](int at) { return at < argc ? std::atof(argv[at]) : 0.0; };
        if ((verb == "move" || verb == "click") && i + 2 < argc) {
            org_kde_kwin_fake_input_pointer_motion_absolute(
                input, wl_fixed_from_double(number(i + 1)), wl_fixed_from_double(number(i + 2)));
            if (verb == "click") {
                org_kde_kwin_fake_input_button(input, kLeftButton, kPressed);
                org_kde_kwin_fake_input_button(input, kLeftButton, kReleased);
            }
            i += 2;
        } else if (verb == "key" && i + 1 < argc) {
            auto code = std::uint32_t(number(i + 1));
            org_kde_kwin_fake_input_keyboard_key(input, code, kPressed);
            org_kde_kwin_fake_input_keyboard_key(input, code, kReleased);
            i += 1;
        } else {
            std::fprintf(stderr, "unknown command %s\n", argv[i]);
            return 2;
        }
        wl_display_roundtrip(display);
    }
    org_kde_kwin_fake_input_destroy(input);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
