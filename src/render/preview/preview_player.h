#pragma once

// The real preview player. Sound is the master clock (PreviewSound); the picture follows it.
// While paused, a video thread serves only the newest seek or redraw, so a burst of seeks shows
// only the last. While playing it decodes ahead of the clock, skips the frames it predicts would
// be late before drawing them (jumping ahead when it lags), and hands the rest to a small pool
// of compositors that draw several at once (the live fast path when the scene allows it); a
// presenter thread takes the drawn frames in order and hands each to the main thread when the
// clock reaches it. Nothing here blocks the main thread: calls only change the requested state
// and wake the threads.
//
// Threads: the PreviewPlayback calls and callbacks on the loop's main thread; the sound, video,
// presenter and compositor threads are the player's own. mutex_ guards the requests, the frames
// in flight, the estimates and the results.

#include "platform/sound/audio_output.h"
#include "render/preview/compositor_pool.h"
#include "render/preview/playback_compositor.h"
#include "render/preview/playback_state.h"
#include "render/preview/preview_frames.h"
#include "render/preview/preview_sound.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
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

    // `output` is the sound out (makeAudioOutput()). `live` draws live scenes from the decoded
    // planes (GlPreview::forPlayback()); none: every frame goes through the full compositor, which
    // is the faster path where no graphics processor draws.
    PreviewPlayer(MainLoop& loop, std::unique_ptr<AudioOutput> output, LivePreview* live = nullptr);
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
        double redrawAt = 0; // the paused time a redraw draws at
        bool playing = false;
        double rate = 1;
        double duration = 0;
    };
    // A playback frame handed to the compositors, presented in order once drawn.
    struct Slot {
        std::uint64_t generation = 0;
        double time = 0;     // output seconds
        double duration = 0; // one frame
        std::shared_ptr<const SourceFrames> sources;
        std::optional<QImage> image;
        std::exception_ptr error; // why it could not be drawn
        bool done = false;
    };

    void videoLoop();
    void presentLoop();
    void playFrames(const Work& work, std::int64_t& next);
    bool wantPlanes(const Work& work, RationalTime t) const;
    bool stale(std::uint64_t generation) const;
    void changed(const std::function<void(Work&)>& change); // main thread: new request
    void restartSound(double from, bool running, double rate);
    void shownFrom(std::shared_ptr<const SourceFrames> sources, double time); // main thread
    void seekShown(std::uint64_t id, double time, std::optional<QImage> image,
                   std::shared_ptr<const SourceFrames> sources);
    void failed(const std::string& message);
    void failed(const std::exception_ptr& error); // from any thread: posts the failure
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
    LivePreview* live_;
    PlaybackCompositor compositor_; // seeks and redraws

    mutable std::mutex mutex_; // guards the fields below
    std::condition_variable wake_;
    Work work_;
    bool stopping_ = false;
    Stats stats_;
    std::deque<std::shared_ptr<Slot>> slots_; // frames in flight, oldest first
    // The sources of the frame shown last, or of the seek's frame drawn for it, and its time.
    std::shared_ptr<const SourceFrames> shown_;
    double shownAt_ = 0;
    double decodeEstimate_ = 1.0 / 240; // seconds to decode one frame, smoothed
    double drawEstimate_ = 1.0 / 60;    // seconds to draw one frame, smoothed

    std::unique_ptr<CompositorPool> pool_; // fed by the video thread
    std::thread video_;
    std::thread presenter_;
};

} // namespace velmo
