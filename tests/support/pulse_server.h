#pragma once

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <memory>
#include <string>
#include <vector>

namespace velmo::test {

// A private PulseAudio daemon with a null sink (the default sink, "velmo_null") and a sine
// source (the default source, "velmo_sine"), reachable only through a socket in a temporary
// folder. Stopped when destroyed.
class PulseServer {
public:
    static constexpr const char* kSink = "velmo_null";
    static constexpr const char* kSource = "velmo_sine";

    // Starts the daemon and returns once it answers. When pulseaudio is not installed, returns
    // null and sets `skipReason`; any other failure throws.
    static std::unique_ptr<PulseServer> start(std::string& skipReason, int sineFrequency = 440);
    ~PulseServer();

    // The PULSE_SERVER value, "unix:<socket>".
    const std::string& server() const { return server_; }
    // Environment entries a client needs to reach this daemon only.
    std::vector<std::string> env() const;

    // Stops the daemon early (a test of a sound server that went away).
    void stop();

private:
    PulseServer() = default;
    TempDir dir_;
    std::unique_ptr<ChildProcess> process_;
    std::string server_;
};

} // namespace velmo::test
