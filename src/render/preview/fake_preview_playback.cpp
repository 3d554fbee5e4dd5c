#include "render/preview/fake_preview_playback.h"

#include <algorithm>
#include <cmath>

namespace velmo {

FakePreviewPlayback::FakePreviewPlayback(MainLoop& loop, Clock& clock)
    : loop_(loop), clock_(clock), anchorHost_(clock.now()),
      observers_(loop, [this] { return currentTime(); }) {}

FakePreviewPlayback::~FakePreviewPlayback() {
    *alive_ = false;
}

void FakePreviewPlayback::later(std::function<void()> f) {
    loop_.post([alive = alive_, f = std::move(f)] {
        if (*alive) f();
    });
}

double FakePreviewPlayback::currentTime() const {
    if (!playing()) return position_;
    const double t = position_ + rate_ * toSeconds(clock_.now() - anchorHost_);
    return std::min(t, item_.duration());
}

void FakePreviewPlayback::anchor(double position) {
    position_ = position;
    anchorHost_ = clock_.now();
}

void FakePreviewPlayback::replaceItem(PreviewItem item) {
    ++log_.items;
    if (pending_) {
        auto done = std::move(pending_->done);
        pending_.reset();
        if (done) later([done] { done(false); });
    }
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
    if (!(rate > 0)) rate = 0;
    log_.rates.push_back(rate);
    const bool was = playing();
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
    if (!std::isfinite(seconds)) seconds = 0;
    seconds = std::clamp(seconds, 0.0, item_.duration());
    log_.seeks.push_back(seconds);
    if (pending_) {
        auto old = std::move(pending_->done);
        pending_.reset();
        if (old) later([old] { old(false); });
    }
    anchor(seconds);
    restartTimers();
    const std::uint64_t id = nextSeek_++;
    pending_ = PendingSeek{id, std::move(done), nullptr};
    if (seekDelay_ > 0)
        pending_->timer = loop_.once(seekDelay_, [this, id] { finishSeek(id); });
    else
        later([this, id] { finishSeek(id); });
}

void FakePreviewPlayback::finishSeek(std::uint64_t id) {
    if (!pending_ || pending_->id != id) return;
    auto done = std::move(pending_->done);
    pending_.reset();
    present();
    observers_.jumped();
    if (done) later([done] { done(true); });
}

void FakePreviewPlayback::preroll(float rate) {
    if (playing()) return;
    log_.prerolls.push_back(rate);
}

std::shared_ptr<void>
FakePreviewPlayback::addPeriodicTimeObserver(double interval, std::function<void(double)> tick) {
    return observers_.add(interval, std::move(tick), playing());
}

void FakePreviewPlayback::restartTimers() {
    endTimer_.reset();
    observers_.run(playing());
    if (playing()) {
        const double left = (item_.duration() - position_) / rate_;
        endTimer_ = loop_.once(std::max(0.0, left), [this] { reachEnd(); });
    }
}

void FakePreviewPlayback::reachEnd() {
    anchor(item_.duration());
    rate_ = 0;
    restartTimers();
    observers_.jumped();
    later([this] {
        if (ended_) ended_();
    });
}

void FakePreviewPlayback::redraw() {
    ++log_.redraws;
    later([this] { present(); });
}

void FakePreviewPlayback::present() {
    last_ = PreviewFrame{currentTime(), QImage()};
    if (sink_) sink_(last_);
}

} // namespace velmo
