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
#include "platform/main_loop.h"
#include "render/preview/preview_frames.h"
#include "render/preview/preview_playback.h"
#include "render/preview/preview_sound.h"
#include "render/preview/time_observers.h"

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

class PreviewPlayer final : public PreviewPlayback {
public:
    struct Stats {
        std::int64_t presented = 0; // frames handed to the view while playing
        std::int64_t dropped = 0;   // frames skipped to keep time
    };

    // `output` is the sound out (makeAudioOutput()).
    PreviewPlayer(MainLoop& loop, std::unique_ptr<AudioOutput> output);
    ~PreviewPlayer() override;

    void replaceItem(PreviewItem item) override;
    const PreviewItem& item() const override { return item_; }
    void setAudioMix(AudioMix mix) override;
    void setVideoComposition(VideoComposition video) override;
    void setRate(float rate) override;
    float rate() const override { return rate_; }
    void setMuted(bool muted) override;
    bool muted() const override { return muted_; }
    void seek(double seconds, SeekDone done = {}) override;
    void preroll(float rate) override;
    Status status() const override { return status_; }
    std::string error() const override { return error_; }
    double currentTime() const override;
    std::shared_ptr<void> addPeriodicTimeObserver(double interval,
                                                  std::function<void(double)> tick) override;
    void setEndHandler(std::function<void()> ended) override { ended_ = std::move(ended); }
    void redraw() override;
    void setFrameSink(std::function<void(const PreviewFrame&)> sink) override {
        sink_ = std::move(sink);
    }
    PreviewFrame lastFrame() const override { return last_; }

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
    void post(std::function<void()> f);
    void changed(const std::function<void(Work&)>& change); // main thread: new request
    void restartSound(double from, bool running, double rate);
    void present(double time, QImage image);
    void seekShown(std::uint64_t id, double time, std::optional<QImage> image);
    void failed(const std::string& message);
    void reachEnd(std::uint64_t generation);
    void restartTimers();
    bool playing() const { return rate_ > 0 && status_ == Status::readyToPlay; }

    MainLoop& loop_;
    PreviewSound sound_;

    // Main thread.
    PreviewItem item_;
    Status status_ = Status::unknown;
    std::string error_;
    float rate_ = 0;
    bool muted_ = false;
    double pausedAt_ = 0;           // the time while paused
    std::optional<double> soundAt_; // where the paused sound's queue starts, at soundRate_
    double soundRate_ = 1;
    std::uint64_t nextSeek_ = 1;
    std::optional<std::pair<std::uint64_t, SeekDone>> pending_; // the seek not yet shown
    TimeObservers observers_;
    std::unique_ptr<Timer> endWatch_;
    std::function<void()> ended_;
    std::function<void(const PreviewFrame&)> sink_;
    PreviewFrame last_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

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
