#pragma once

// The sound of a capture stream, whatever shows its picture: the system sound (the default
// output's monitor) and the microphone from the sound server, as AudioSamples.
//
// Threads: open(), start() and stop() on one thread; deliveries come from the sound server's loop
// thread and never after stop() returned.

#include "platform/capture/screen_stream.h"

#include <memory>
#include <vector>

namespace velmo {
class StreamDelivery;
}

namespace velmo::pulse {

class Capture;
class PulseAudioSources;

class StreamSound {
public:
    StreamSound(std::shared_ptr<PulseAudioSources> sound, StreamConfig config);
    ~StreamSound(); // stops
    StreamSound(const StreamSound&) = delete;
    StreamSound& operator=(const StreamSound&) = delete;

    // Opens the system sound and the configured microphone where `to` has an output for them and
    // the config asks, delivering their samples, an input going away or coming back (the rest goes
    // on) and a broken sound server to `to`. Throws VelmoError when the sound server or the
    // microphone is missing.
    void open(StreamDelivery& to);
    void start();
    void stop();

private:
    std::shared_ptr<PulseAudioSources> sound_;
    StreamConfig config_;
    std::vector<std::unique_ptr<Capture>> captures_;
};

} // namespace velmo::pulse
