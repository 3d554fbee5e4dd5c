#pragma once

// Records one source of the sound server (a microphone, or the monitor of an output) as
// interleaved float samples, each chunk stamped with the CLOCK_MONOTONIC time at which its first
// frame was captured, or for an output's monitor, heard. Chunks follow each other without gaps;
// the sound is stretched slightly to stay on that clock.

#include "platform/process/clock.h"
#include "platform/pulse/drift_compensator.h"
#include "platform/pulse/least_of_latest.h"
#include "platform/pulse/pulse_context.h"
#include "platform/sound/audio_source.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <pulse/introspect.h>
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

// A copy of the chunk's sound as the rest of the program takes it.
AudioSamples toSamples(const Chunk& chunk);

class Capture {
public:
    // Runs on the sound server's loop thread; must not block for long.
    using Handler = std::function<void(const Chunk&)>;
    // The stream broke (the server went away); called at most once, on the loop thread.
    using ErrorHandler = std::function<void(const std::string& message)>;
    // The source went away (false) or delivers again (true). Loop thread.
    using InputHandler = std::function<void(bool available)>;

    Capture(std::shared_ptr<Context> context, std::string source, int sampleRate, int channels,
            Handler onChunk, ErrorHandler onError);
    ~Capture(); // stops
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    // With a handler, a source that goes away while the server runs is no failure: the capture
    // waits for it to come back and says so through the handler; so does one that is not there
    // when it starts. Set before start().
    void setInputHandler(InputHandler onInput) { onInput_ = std::move(onInput); }
    // The stream stays on its source: the server never moves it to another one (it moves
    // movable streams when a device comes or goes, or becomes the default). Set before start().
    void setStaysOnSource(bool stays) { staysOnSource_ = stays; }
    // The source is known to be silent when the capture starts: a moment of silence goes out at
    // once, stamped then, instead of waiting for the source's first sound. Set before start().
    void setSilentFromStart(bool silent) { silentFromStart_ = silent; }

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
    static void onMoved(pa_stream* stream, void* self);
    static void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* self);
    static void onRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
    static void onTiming(pa_stream* stream, int success, void* self);
    static void onHolding(pa_context*, const pa_source_output_info* info, int eol, void* self);
    static void onSuspended(pa_stream* stream, void* self);
    // Creates stream_ and connects it to the source. Under the loop's lock.
    bool connect();
    // Lets go of stream_. Under the loop's lock.
    void release();
    // The source is gone: tell once, then try it again every little while. Loop thread.
    void lose();
    void scheduleRetry();
    // Hands on the sound gathered since the last chunk. Loop thread.
    void deliver();
    // Takes in the sound the stream holds, once it is known where the stream stands. Loop thread.
    void drain(pa_stream* stream);
    // Asks the server where the stream stands, unless a request is on its way. Loop thread.
    void askTiming();
    // Places the stream by the figures that came in, and lets the sound waiting for it go on.
    // Loop thread.
    void settle();
    double bytesPerSecond() const { return double(sampleRate_) * channels_ * sizeof(float); }
    // Sound before this and after it need not follow each other: starts the clock afresh on
    // the server's next report. Loop thread.
    void discontinue();

    std::shared_ptr<Context> context_;
    std::string source_;
    int sampleRate_;
    int channels_;
    Handler onChunk_;
    ErrorHandler onError_;
    InputHandler onInput_;
    bool staysOnSource_ = false;
    bool silentFromStart_ = false;
    pa_stream* stream_ = nullptr;    // guarded by the loop's lock
    bool failed_ = false;            // guarded by the loop's lock
    bool lost_ = false;              // guarded by the loop's lock: the source went away
    bool checkingMove_ = false;      // guarded: the server moved the stream; sound waits
    bool running_ = false;           // guarded: started and not stopped
    pa_time_event* retry_ = nullptr; // guarded by the loop's lock
    pa_operation* asking_ = nullptr; // guarded: the source's kind is being asked
    // Whether the recorded source is the monitor of an output; a stream that the server moves
    // to a source of the other kind (a microphone's sound onto an output's) has lost its source.
    std::optional<bool> monitor_;           // guarded
    std::optional<DriftCompensator> drift_; // made by start(); then loop thread
    // Where the stream stands: the stream position `position` (seconds of sound taken from the
    // stream since it connected) was captured or heard at host time `host`. From the server's
    // own figures, asked for once sound flows and then every little while.
    struct Anchor {
        double position = 0;
        HostTime host = 0;
    };
    std::optional<Anchor> anchor_; // guarded: none while the stream's place is not known
    // The stream's figures while the server's hold is asked for: the position captured or
    // heard at `host` by them, the sound queued for us that they count already, and the hold
    // beyond that, once known (seconds).
    struct Figures {
        double captured = 0;
        double queued = 0;
        std::optional<double> held; // none when the server did not tell
        HostTime host = 0;
    };
    std::optional<Figures> figures_;     // guarded
    pa_operation* timing_ = nullptr;     // guarded: a timing request on its way
    HostTime askedAt_ = 0;               // guarded: when it was sent
    LeastOfLatest<HostTime, 8> answers_; // guarded: how long the latest answers took
    pa_operation* holding_ = nullptr;    // guarded: the source output's hold, asked for
    LeastOfLatest<double, 8> holds_;     // guarded: the latest holds on this stream (seconds)
    std::int64_t readBytes_ = 0;         // guarded: bytes taken from stream_ since it connected
    // Sound is handed on in chunks of at least 20 ms, whatever size the server reads in, so a
    // receiver counting chunks does not fill up with tiny ones; sound that comes in a burst, in
    // chunks of up to half a second. Loop thread.
    std::vector<float> batch_;
    HostTime batchTime_ = 0;
};

} // namespace velmo::pulse
