/*
 * Takes a snapshot of the monitors over a short-lived Wayland connection of its own. Registry
 * events bind each wl_output and attach a listener, whose callbacks gather the properties in a
 * Pending; listOutputs() then turns these into sizes and places in desktop units. Callbacks run
 * only during the two round trips, so the collected data needs no lock.
 */
#include "platform/wayland/wayland_outputs.h"

#include "model/velmo_error.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <wayland-client.h>

namespace velmo::wayland {
namespace {

struct Pending {
    std::uint32_t id = 0;
    wl_output* output = nullptr;
    std::string name;
    int x = 0, y = 0;
    int width = 0, height = 0; // the current mode, pixels
    int transform = WL_OUTPUT_TRANSFORM_NORMAL;
    int scale = 1;
};

void onGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                const char*, const char* model, int32_t transform) {
    auto* p = static_cast<Pending*>(data);
    p->x = x;
    p->y = y;
    p->transform = transform;
    if (p->name.empty() && model) p->name = model;
}
void onMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    auto* p = static_cast<Pending*>(data);
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        p->width = width;
        p->height = height;
    }
}
// libwayland calls through the listener table, so ignored events need a function too.
void onDone(void*, wl_output*) {}
void onScale(void* data, wl_output*, int32_t factor) {
    // Kept at 1 or more because listOutputs() divides by it.
    static_cast<Pending*>(data)->scale = std::max(1, factor);
}
void onName(void* data, wl_output*, const char* name) {
    if (name) static_cast<Pending*>(data)->name = name;
}
void onDescription(void*, wl_output*, const char*) {}

const wl_output_listener kOutputListener = {onGeometry, onMode, onDone,
                                            onScale,    onName, onDescription};

struct Registry {
    // The listeners keep raw pointers to the elements, so each is allocated separately and stays
    // put when the vector grows.
    std::vector<std::unique_ptr<Pending>> outputs;
};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
              uint32_t version) {
    if (std::strcmp(interface, wl_output_interface.name) != 0) return;
    auto* r = static_cast<Registry*>(data);
    auto p = std::make_unique<Pending>();
    p->id = name;
    // The listener covers events up to version 4, so nothing newer is bound. A compositor offering
    // 2 is bound at 2 and sends no name event.
    p->output = static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, std::min<uint32_t>(version, 4)));
    wl_output_add_listener(p->output, &kOutputListener, p.get());
    r->outputs.push_back(std::move(p));
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistryListener = {onGlobal, onGlobalRemove};

} // namespace

std::vector<Output> listOutputs() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) throw VelmoError("Couldn't reach the Wayland desktop.");
    Registry registry;
    wl_registry* handle = wl_display_get_registry(display);
    wl_registry_add_listener(handle, &kRegistryListener, &registry);
    // One round trip announces the outputs, the next delivers their properties.
    wl_display_roundtrip(display);
    wl_display_roundtrip(display);
    std::vector<Output> result;
    for (const auto& p : registry.outputs) {
        wl_output_destroy(p->output);
        bool turned = p->transform % 2 == 1; // 90 or 270 degrees, flipped or not
        // A 3840x2160 mode turned by 90 degrees at scale 2 gives w 2160 and h 3840, hence a frame
        // of 1080x1920 points.
        double w = turned ? p->height : p->width, h = turned ? p->width : p->height;
        // An output that reported no current mode still has size 0 and is left out.
        if (w <= 0 || h <= 0) continue;
        Output o;
        o.id = p->id;
        o.name = p->name.empty() ? localized("Display") : p->name;
        o.scale = p->scale;
        o.frame = {{double(p->x), double(p->y)}, {w / p->scale, h / p->scale}};
        result.push_back(std::move(o));
    }
    wl_registry_destroy(handle);
    wl_display_disconnect(display);
    return result;
}

} // namespace velmo::wayland
