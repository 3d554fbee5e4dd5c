/*
 * Simulates a player by deriving the time from an anchor: an item position, the clock reading
 * taken with it, and the rate. Each change of item, rate or position sets a new anchor and then
 * calls restartTimers(), which plans the end of the item from it. Seeks move the time at once, but
 * their frame, notice and callback follow later through finishSeek().
 */
#include "render/preview/fake_preview_playback.h"

#include <algorithm>
#include <cmath>

namespace velmo {

FakePreviewPlayback::FakePreviewPlayback(MainLoop& loop, Clock& clock)
    : PlaybackState(loop), clock_(clock), anchorHost_(clock.now()) {}

double FakePreviewPlayback::currentTime() const {
    if (!playing()) return position_;
    // From position 2 at rate 2, 1.5 clock seconds later gives 5, or 4 if the item lasts only 4
    // seconds.
    const double t = position_ + rate_ * toSeconds(clock_.now() - anchorHost_);
    return std::min(t, item_.duration());
}

void FakePreviewPlayback::anchor(double position) {
    position_ = position;
    anchorHost_ = clock_.now();
}

void FakePreviewPlayback::replaceItem(PreviewItem item) {
    ++log_.items;
    seekTimer_.reset();
    supersedeSeek();
    item_ = std::move(item);
    if (failNext_) {
        status_ = Status::failed;
        error_ = *std::exchange(failNext_, std::nullopt);
    } else {
        status_ = item_.asset ? Status::readyToPlay : Status::unknown;
        error_.clear();
    }
    rate_ = 0;
    anchor(0);
    restartTimers();
    observers_.jumped();
}

void FakePreviewPlayback::setAudioMix(AudioMix mix) {
    ++log_.mixes;
    item_.mix = std::move(mix);
}

void FakePreviewPlayback::setVideoComposition(VideoComposition video) {
    ++log_.videos;
    item_.video = std::move(video);
}

void FakePreviewPlayback::setRate(float rate) {
    // Written as a negated test so that NaN becomes 0 along with negative rates.
    if (!(rate > 0)) rate = 0;
    log_.rates.push_back(rate);
    const bool was = playing();
    // Anchoring before the rate changes counts the time so far at the old rate: 2 s at rate 1,
    // then 1 s at rate 2, gives 4, not 6.
    anchor(currentTime());
    rate_ = rate;
    restartTimers(); // playing from the end ends at once

    if (was != playing()) observers_.jumped();
}

void FakePreviewPlayback::setMuted(bool muted) {
    log_.mutes.push_back(muted);
    muted_ = muted;
}

void FakePreviewPlayback::seek(double seconds, SeekDone done) {
    seconds = seekTarget(seconds);
    log_.seeks.push_back(seconds);
    const std::uint64_t id = newSeek(std::move(done));
    anchor(seconds);
    restartTimers();
    seekTimer_.reset();
    if (seekDelay_ > 0)
        seekTimer_ = loop_.once(seekDelay_, [this, id] { finishSeek(id); });
    else
        post([this, id] { finishSeek(id); });
}

void FakePreviewPlayback::finishSeek(std::uint64_t id) {
    // A finish already posted for an older seek cannot be taken back, so its id is checked here.
    if (!seekPending(id)) return;
    auto done = endSeek();
    showNow();
    observers_.jumped();
    if (done) post([done] { done(true); });
}

void FakePreviewPlayback::preroll(float rate) {
    if (playing()) return;
    log_.prerolls.push_back(rate);
}

void FakePreviewPlayback::restartTimers() {
    endTimer_.reset();
    observers_.run(playing());
    if (playing()) {
        // Needs a fresh anchor, as position_ is taken as the time now: at 4 of 10 seconds and rate
        // 2, 3 seconds are left.
        const double left = (item_.duration() - position_) / rate_;
        endTimer_ = loop_.once(std::max(0.0, left), [this] { reachEnd(); });
    }
}

void FakePreviewPlayback::reachEnd() {
    anchor(item_.duration());
    rate_ = 0;
    restartTimers();
    observers_.jumped();
    post([this] { callEndHandler(); });
}

void FakePreviewPlayback::redraw() {
    ++log_.redraws;
    post([this] { showNow(); });
}

void FakePreviewPlayback::showNow() {
    present(PreviewFrame{currentTime(), QImage()});
}

} // namespace velmo
