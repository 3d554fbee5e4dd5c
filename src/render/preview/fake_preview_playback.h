#pragma once

// A preview player without media: time runs at the rate on an injected clock, seeks end after a
// set delay on an injected main loop, and every call is logged, so editor tests can drive and
// check playback exactly (EventLoop on a FakeClock makes it instant and deterministic). Its
// presented frames carry their time and a null image.
//
// Threads: main thread only, like the interface.

#include "platform/clock.h"
#include "platform/main_loop.h"
#include "render/preview/preview_playback.h"
#include "render/preview/time_observers.h"

#include <memory>
#include <optional>
#include <vector>

namespace velmo {

class FakePreviewPlayback final : public PreviewPlayback {
public:
    // What the player was asked to do, in order per kind.
    struct Log {
        int items = 0;               // replaceItem calls
        int mixes = 0;               // setAudioMix calls
        int videos = 0;              // setVideoComposition calls
        int redraws = 0;             // redraw calls
        std::vector<float> rates;    // every setRate value
        std::vector<bool> mutes;     // every setMuted value
        std::vector<double> seeks;   // every seek target, clamped
        std::vector<float> prerolls; // every preroll rate that was not ignored
    };

    FakePreviewPlayback(MainLoop& loop, Clock& clock);
    ~FakePreviewPlayback() override;

    // Seeks end this many clock seconds after they are asked for; 0 (the default): on the next
    // turn of the loop.
    void setSeekDelay(double seconds) { seekDelay_ = seconds; }
    // The next replaceItem makes a failed item with this error.
    void failNextItem(std::string error) { failNext_ = std::move(error); }
    const Log& log() const { return log_; }
    void clearLog() { log_ = {}; }
    int pendingSeeks() const { return pending_ ? 1 : 0; }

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

private:
    struct PendingSeek {
        std::uint64_t id = 0;
        SeekDone done;
        std::unique_ptr<Timer> timer;
    };

    bool playing() const { return rate_ > 0 && status_ == Status::readyToPlay; }
    void anchor(double position); // the time now is `position`
    void restartTimers();
    void finishSeek(std::uint64_t id);
    void reachEnd();
    void present();
    void later(std::function<void()> f);

    MainLoop& loop_;
    Clock& clock_;
    PreviewItem item_;
    Status status_ = Status::unknown;
    std::string error_;
    std::optional<std::string> failNext_;
    float rate_ = 0;
    bool muted_ = false;
    double position_ = 0; // item time at anchorHost_
    HostTime anchorHost_ = 0;
    double seekDelay_ = 0;
    std::optional<PendingSeek> pending_;
    std::uint64_t nextSeek_ = 1;
    std::unique_ptr<Timer> endTimer_;
    TimeObservers observers_;
    std::function<void()> ended_;
    std::function<void(const PreviewFrame&)> sink_;
    PreviewFrame last_;
    Log log_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace velmo
