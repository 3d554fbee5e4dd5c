#pragma once

// What every preview player keeps the same way: the item, status, rate and mute, the handlers,
// the last frame shown, the periodic time observers and the one seek that has not ended (a newer
// seek or item supersedes it). Completions go through the main loop, never inside a call, and
// are dropped once the player is gone.
//
// Threads: main thread only, like the interface.

#include "platform/process/main_loop.h"
#include "render/preview/preview_playback.h"
#include "render/preview/time_observers.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace velmo {

class PlaybackState : public PreviewPlayback {
public:
    const PreviewItem& item() const override { return item_; }
    float rate() const override { return rate_; }
    bool muted() const override { return muted_; }
    Status status() const override { return status_; }
    std::string error() const override { return error_; }
    std::shared_ptr<void> addPeriodicTimeObserver(double interval,
                                                  std::function<void(double)> tick) override;
    void setEndHandler(std::function<void()> ended) override { ended_ = std::move(ended); }
    void setFrameSink(std::function<void(const PreviewFrame&)> sink) override {
        sink_ = std::move(sink);
    }
    PreviewFrame lastFrame() const override { return last_; }

protected:
    explicit PlaybackState(MainLoop& loop);
    ~PlaybackState() override;

    bool playing() const { return rate_ > 0 && status_ == Status::readyToPlay; }
    // Runs `f` on the loop later, unless the player is gone by then.
    void post(std::function<void()> f);
    // A seek target inside the item (0 for a value that is not a number).
    double seekTarget(double seconds) const;

    // Starts a seek, superseding the one pending; its id.
    std::uint64_t newSeek(SeekDone done);
    bool seekPending() const { return pending_.has_value(); }
    bool seekPending(std::uint64_t id) const { return pending_ && pending_->first == id; }
    // Ends the pending seek; its completion, for the caller to run.
    SeekDone endSeek();
    // The pending seek, if any, completes as superseded.
    void supersedeSeek();

    // Shows a frame: it becomes the last frame and goes to the sink.
    void present(PreviewFrame frame);
    void callEndHandler() {
        if (ended_) ended_();
    }

    MainLoop& loop_;
    PreviewItem item_;
    Status status_ = Status::unknown;
    std::string error_;
    float rate_ = 0;
    bool muted_ = false;
    TimeObservers observers_;

private:
    std::function<void()> ended_;
    std::function<void(const PreviewFrame&)> sink_;
    PreviewFrame last_;
    std::optional<std::pair<std::uint64_t, SeekDone>> pending_;
    std::uint64_t nextSeek_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace velmo
