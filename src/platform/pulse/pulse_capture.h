#pragma once

// Records one source of the sound server (a microphone, or the monitor of an output) as
// interleaved float samples, each chunk stamped with the CLOCK_MONOTONIC time of its first frame.
// Chunks follow each other without gaps; the sound is stretched slightly to stay on that clock.

#include "platform/clock.h"
#include "platform/pulse/drift_compensator.h"
#include "platform/pulse/pulse_context.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <pulse/stream.h>
#include <string>
#include <vector>

namespace velmo::pulse {

struct Chunk {
    HostTime time = 0; // host-clock time of the first frame
    int sampleRate = 48000;
    int channels = 1;
    const float* samples = nullptr; // interleaved
    int frames = 0;
};

class Capture {
public:
    // Runs on the sound server's loop thread; must not block for long.
    using Handler = std::function<void(const Chunk&)>;
    // The stream broke (the server went away); called at most once, on the loop thread.
    using ErrorHandler = std::function<void(const std::string& message)>;

    Capture(std::shared_ptr<Context> context, std::string source, int sampleRate, int channels,
            Handler onChunk, ErrorHandler onError);
    ~Capture(); // stops
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // Throws VelmoError when the source cannot be recorded.
    void start();
    // Returns when no handler runs and none will follow. Never from a handler.
    void stop();

    const std::string& source() const { return source_; }

    // The loudest channel's average power over the samples, in decibels (0 for full scale);
    // -160 for silence.
    static double levelDb(const float* interleaved, int frames, int channels);

private:
    static void onRead(pa_stream* stream, std::size_t bytes, void* self);
    static void onState(pa_stream* stream, void* self);
    // Hands on the sound gathered since the last chunk. Loop thread.
    void deliver();

    std::shared_ptr<Context> context_;
    std::string source_;
    int sampleRate_;
    int channels_;
    Handler onChunk_;
    ErrorHandler onError_;
    pa_stream* stream_ = nullptr;           // guarded by the loop's lock
    bool failed_ = false;                   // guarded by the loop's lock
    std::optional<DriftCompensator> drift_; // made by start(); then loop thread
    std::int64_t skipped_ = 0; // stale sound skipped at the start (ns); -1 once delivering
    // Sound is handed on in chunks of at least 20 ms, whatever size the server reads in, so a
    // receiver counting chunks does not fill up with tiny ones. Loop thread.
    std::vector<float> batch_;
    HostTime batchTime_ = 0;
};

} // namespace velmo::pulse
