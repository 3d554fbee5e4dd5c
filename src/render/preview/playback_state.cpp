/*
 * Keeps at most one seek open and routes its completion: newSeek() first ends the old one with
 * false through post(), while endSeek() hands the completion to its caller. Posted calls share
 * alive_, which the destructor clears.
 */
#include "render/preview/playback_state.h"

#include <algorithm>
#include <cmath>

namespace velmo {

PlaybackState::PlaybackState(MainLoop& loop)
    : loop_(loop), observers_(loop, [this] { return currentTime(); }) {}

PlaybackState::~PlaybackState() {
    *alive_ = false;
}

std::shared_ptr<void> PlaybackState::addPeriodicTimeObserver(double interval,
                                                             std::function<void(double)> tick) {
    return observers_.add(interval, std::move(tick), playing());
}

void PlaybackState::post(std::function<void()> f) {
    loop_.post([alive = alive_, f = std::move(f)] {
        if (*alive) f();
    });
}

double PlaybackState::seekTarget(double seconds) const {
    // Infinity becomes 0 too, not the end of the item.
    if (!std::isfinite(seconds)) seconds = 0;
    return std::clamp(seconds, 0.0, item_.duration());
}

std::uint64_t PlaybackState::newSeek(SeekDone done) {
    supersedeSeek();
    // Ids start at 1, leaving 0 for a request that completes no seek.
    const std::uint64_t id = nextSeek_++;
    pending_.emplace(id, std::move(done));
    return id;
}

PreviewPlayback::SeekDone PlaybackState::endSeek() {
    SeekDone done;
    if (pending_) done = std::move(pending_->second);
    pending_.reset();
    return done;
}

void PlaybackState::supersedeSeek() {
    if (auto done = endSeek()) post([done] { done(false); });
}

void PlaybackState::present(PreviewFrame frame) {
    // Stored first, so lastFrame() already gives this frame inside the sink.
    last_ = std::move(frame);
    if (sink_) sink_(last_);
}

} // namespace velmo
