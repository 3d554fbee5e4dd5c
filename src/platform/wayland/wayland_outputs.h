#pragma once

// The monitors of a Wayland desktop (wl_output): name, place and size in desktop units, scale.

#include "model/geometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmo::wayland {

struct Output {
    std::uint32_t id = 0; // the compositor's global name, stable while the monitor stays
    std::string name;
    Rect frame;       // desktop units (points)
    double scale = 1; // pixels per point
};

// Throws VelmoError when the Wayland display cannot be reached.
std::vector<Output> listOutputs();

} // namespace velmo::wayland
