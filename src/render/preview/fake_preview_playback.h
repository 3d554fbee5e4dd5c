#pragma once

// A preview player without media: time runs at the rate on an injected clock, seeks end after a
// set delay on an injected main loop, and every call is logged, so editor tests can drive and
// check playback exactly (EventLoop on a FakeClock makes it instant and deterministic). Its
// presented frames carry their time and a null image.
//
// Threads: main thread only, like the interface.

#include "platform/process/clock.h"
#include "render/preview/playback_state.h"

#include <memory>
#include <optional>
#include <vector>

namespace velmo {

class FakePreviewPlayback final : public PlaybackState {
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

    // Seeks end this many clock seconds after they are asked for; 0 (the default): on the next
    // turn of the loop.
    void setSeekDelay(double seconds) { seekDelay_ = seconds; }
    // The next replaceItem makes a failed item with this error.
    void failNextItem(std::string error) { failNext_ = std::move(error); }
    const Log& log() const { return log_; }
    void clearLog() { log_ = {}; }
    int pendingSeeks() const { return seekPending() ? 1 : 0; }

    void replaceItem(PreviewItem item) override;
    void setAudioMix(AudioMix mix) override;
    void setVideoComposition(VideoComposition video) override;
    void setRate(float rate) override;
    void setMuted(bool muted) override;
    void seek(double seconds, SeekDone done = {}) override;
    void preroll(float rate) override;
    double currentTime() const override;
    void redraw() override;

private:
    void anchor(double position); // the time now is `position`
    void restartTimers();
    void finishSeek(std::uint64_t id);
    void reachEnd();
    void showNow();

    Clock& clock_;
    std::optional<std::string> failNext_;
    double position_ = 0; // item time at anchorHost_
    HostTime anchorHost_ = 0;
    double seekDelay_ = 0;
    std::unique_ptr<Timer> seekTimer_; // ends the pending seek after the delay
    std::unique_ptr<Timer> endTimer_;
    Log log_;
};

} // namespace velmo
