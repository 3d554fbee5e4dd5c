#pragma once

// The real preview player. Sound is the master clock (PreviewSound); a video thread makes the
// frames: while paused it serves only the newest seek or redraw, so a burst of seeks shows only
// the last; while playing it picks the next frame from the clock, skips frames it predicts would
// be late before drawing them (jumping ahead when it lags), and hands each frame to the main
// thread when the clock reaches it. Nothing here blocks the main thread: calls only change the
// requested state and wake the threads.
//
// Threads: the PreviewPlayback calls and callbacks on the loop's main thread; the sound and video
// threads are the player's own. mutex_ guards the video thread's requests and results.

#include "platform/audio_output.h"
#include "render/preview/playback_state.h"
#include "render/preview/preview_frames.h"
#include "render/preview/preview_sound.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velmo {

class PreviewPlayer final : public PlaybackState {
public:
    struct Stats {
        std::int64_t presented = 0; // frames handed to the view while playing
        std::int64_t dropped = 0;   // frames skipped to keep time
    };

    // `output` is the sound out (makeAudioOutput()).
    PreviewPlayer(MainLoop& loop, std::unique_ptr<AudioOutput> output);
    ~PreviewPlayer() override;

    void replaceItem(PreviewItem item) override;
    void setAudioMix(AudioMix mix) override;
    void setVideoComposition(VideoComposition video) override;
    void setRate(float rate) override;
    void setMuted(bool muted) override;
    void seek(double seconds, SeekDone done = {}) override;
    void preroll(float rate) override;
    double currentTime() const override;
    void redraw() override;

    Stats stats() const;

private:
    // What the video thread is asked to do; a new generation abandons the work in hand.
    struct Work {
        std::uint64_t generation = 0;
        std::shared_ptr<const Composition> asset;
        std::shared_ptr<const VideoComposition> video;
        std::optional<std::uint64_t> seek; // a seek id: draw `target` exactly, then report
        double target = 0;
        bool redraw = false;
        bool playing = false;
        double duration = 0;
    };

    void videoLoop();
    void playFrames(const Work& work, std::int64_t& next);
    bool stale(std::uint64_t generation) const;
    bool waitForClock(double time, std::uint64_t generation);
    void changed(const std::function<void(Work&)>& change); // main thread: new request
    void restartSound(double from, bool running, double rate);
    void seekShown(std::uint64_t id, double time, std::optional<QImage> image);
    void failed(const std::string& message);
    void reachEnd(std::uint64_t generation);
    void restartTimers();

    PreviewSound sound_;

    // Main thread.
    double pausedAt_ = 0;           // the time while paused
    std::optional<double> soundAt_; // where the paused sound's queue starts, at soundRate_
    double soundRate_ = 1;
    std::unique_ptr<Timer> endWatch_;

    // Video thread.
    PreviewFrames frames_;
    double estimate_ = 1.0 / 60; // seconds one frame takes to make, smoothed

    mutable std::mutex mutex_; // guards work_, stopping_ and stats_
    std::condition_variable wake_;
    Work work_;
    bool stopping_ = false;
    Stats stats_;
    std::thread video_;
};

} // namespace velmo
