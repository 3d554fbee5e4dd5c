#pragma once

// The sound of preview playback and the clock that the picture follows. A thread of its own
// pulls the item's mix in small chunks from a mixdown made at the start position, stretches it
// for rates other than 1 and keeps the output's queue full; the item time heard now is the
// start position plus the heard part of the written sound times the rate. Every change of
// position or rate drops the queued sound and refills it from the new place (stopped meanwhile),
// so the clock never carries old sound.
//
// Threads: the calls from one controlling thread (the player's main thread); time() from any
// thread. mutex_ guards the requested state; the output is used by the sound thread only, except
// for heardFrames().

#include "platform/sound/audio_mixdown.h"
#include "platform/sound/audio_output.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmo {

class PreviewSound {
public:
    explicit PreviewSound(std::unique_ptr<AudioOutput> output);
    ~PreviewSound();
    PreviewSound(const PreviewSound&) = delete;
    PreviewSound& operator=(const PreviewSound&) = delete;

    // Plays `lanes` from item time `from` at `rate`, running or stopped; `duration` is the end of
    // the item, after which silence keeps the clock going.
    void start(std::vector<AudioMixdown::Lane> lanes, double duration, double from, double rate,
               bool running);
    // Stops or resumes at the current position without dropping anything.
    void setRunning(bool running);
    void setMuted(bool muted) { muted_ = muted; }
    // New lane volumes (in lane order), heard from the next chunk written.
    void setVolumes(std::vector<VolumeAutomation> volumes);

    // The item time heard now.
    double time() const;
    bool running() const;

private:
    struct Request {
        std::uint64_t generation = 0;
        std::vector<AudioMixdown::Lane> lanes;
        double duration = 0;
        double from = 0;
        double rate = 1;
        bool running = false;
    };
    void loop();
    void fill(AudioMixdown* mix, std::vector<float>& pending, bool& ended, double rate);

    std::unique_ptr<AudioOutput> output_;
    std::atomic<bool> muted_{false};

    mutable std::mutex mutex_; // guards the fields below
    std::condition_variable wake_;
    Request request_;
    std::uint64_t applied_ = 0; // generation the sound thread has set up
    double heardBase_ = 0;      // output frames heard when the current run was set up
    bool running_ = false;
    bool stopping_ = false;
    bool volumesChanged_ = false;
    std::vector<VolumeAutomation> volumes_;

    std::thread thread_;
};

} // namespace velmo
