#pragma once

// The sound of a capture stream, whatever shows its picture: the system sound (the default
// output's monitor) and the microphone from the sound server, as AudioSamples.
//
// Threads: open(), start() and stop() on one thread; the handlers run on the sound server's loop
// thread and never after stop() returned.

#include "platform/screen_stream.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmo::pulse {

class Capture;
class PulseAudioSources;

class StreamSound {
public:
    using SamplesHandler = std::function<void(StreamOutputType, const AudioSamples&)>;
    // A sound input went away (false) or came back (true); the rest goes on.
    using InputHandler = std::function<void(StreamOutputType, bool available)>;
    // The sound server broke.
    using ErrorHandler = std::function<void(const std::string& message)>;

    StreamSound(std::shared_ptr<PulseAudioSources> sound, StreamConfig config);
    ~StreamSound(); // stops
    StreamSound(const StreamSound&) = delete;
    StreamSound& operator=(const StreamSound&) = delete;

    // Opens the system sound and the configured microphone, each where asked. Throws VelmoError
    // when the sound server or the microphone is missing.
    void open(bool system, bool mic, SamplesHandler onSamples, InputHandler onInput,
              ErrorHandler onError);
    void start();
    void stop();

private:
    std::shared_ptr<PulseAudioSources> sound_;
    StreamConfig config_;
    std::vector<std::unique_ptr<Capture>> captures_;
};

} // namespace velmo::pulse
