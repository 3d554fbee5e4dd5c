#pragma once

// Cameras the system offers.

#include <optional>
#include <string>
#include <vector>

namespace velmo {

struct CameraDevice {
    std::string id;   // stable identifier (the device path's by-id name)
    std::string name; // shown to the user
};

class Cameras {
public:
    virtual ~Cameras() = default;
    virtual std::vector<CameraDevice> devices() = 0;
};

} // namespace velmo
