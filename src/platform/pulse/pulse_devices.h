#pragma once

// The sound server's inputs: microphones (sources that are not monitors), the default source,
// and the monitor of the default output (what "system sound" records).

#include "platform/pulse/pulse_context.h"

#include <optional>
#include <string>
#include <vector>

namespace velmo::pulse {

struct Source {
    std::string name;        // the server's source name: the stable identifier
    std::string description; // shown to the user
    int channels = 1;
    bool monitor = false; // the monitor of an output
};

class Devices {
public:
    explicit Devices(Context& context) : context_(context) {}

    // Every source, in the server's order. Throws VelmoError when the server went away.
    std::vector<Source> sources();
    std::vector<Source> microphones(); // sources that are not monitors
    std::optional<Source> defaultMicrophone();
    struct Output {
        std::string monitor;  // its monitor source's name
        bool playing = false; // a stream plays into it: neither idle nor suspended
    };
    // The default output. Throws VelmoError when there is none.
    Output defaultOutput();

private:
    struct ServerNames {
        std::string source;
        std::string sink;
    };
    ServerNames serverNames();
    Context& context_;
};

} // namespace velmo::pulse
