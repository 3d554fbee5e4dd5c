#include "render/preview/preview_player.h"

#include "model/velmo_error.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace velmo {

namespace {

using Steady = std::chrono::steady_clock;

constexpr const char* kCantPlay = textKey("This recording can't be played.");

// Longest wait between looks at the sound clock while a frame waits for its time.
constexpr auto kPoll = std::chrono::milliseconds(2);

// Compositors drawing at once: one core stays with decoding, sound and the main thread.
int compositorCount() {
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, 3);
}

double smoothed(double estimate, double sample) {
    return estimate * 0.8 + sample * 0.2;
}

double frameSeconds(const VideoComposition& video) {
    const double d = video.frameDuration.seconds();
    return d > 0 ? d : 1.0 / 60;
}

// The output time of frame k.
RationalTime frameTime(const VideoComposition& video, std::int64_t k) {
    const RationalTime d = video.frameDuration.timescale > 0 && video.frameDuration.value > 0
                               ? video.frameDuration
                               : RationalTime{1, 60};
    return {k * d.value, d.timescale};
}

// The frame nearest to t, kept inside the item.
std::int64_t nearestFrame(const VideoComposition& video, double t, double duration) {
    const double d = frameSeconds(video);
    auto k = std::int64_t(std::llround(t / d));
    const auto last = std::int64_t(std::ceil(duration / d - 1e-9)) - 1;
    return std::clamp<std::int64_t>(k, 0, std::max<std::int64_t>(last, 0));
}

std::vector<VolumeAutomation> laneVolumes(const PreviewItem& item) {
    std::vector<VolumeAutomation> volumes;
    if (!item.asset) return volumes;
    for (auto& lane : soundLanes(*item.asset, item.mix))
        volumes.push_back(std::move(lane.volume));
    return volumes;
}

} // namespace

PreviewPlayer::PreviewPlayer(MainLoop& loop, std::unique_ptr<AudioOutput> output, LivePreview* live)
    : PlaybackState(loop), sound_(std::move(output)), live_(live), compositor_(live_),
      pool_(std::make_unique<CompositorPool>(compositorCount(), live_)) {
    video_ = std::thread([this] { videoLoop(); });
    presenter_ = std::thread([this] { presentLoop(); });
}

PreviewPlayer::~PreviewPlayer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    video_.join();
    presenter_.join();
    pool_.reset(); // its queued frames are skipped: the player is stopping
}

void PreviewPlayer::changed(const std::function<void(Work&)>& change) {
    {
        std::lock_guard lock(mutex_);
        change(work_);
        work_.generation++;
    }
    wake_.notify_all();
}

bool PreviewPlayer::stale(std::uint64_t generation) const {
    std::lock_guard lock(mutex_);
    return stopping_ || work_.generation != generation;
}

PreviewPlayer::Stats PreviewPlayer::stats() const {
    std::lock_guard lock(mutex_);
    return stats_;
}

double PreviewPlayer::currentTime() const {
    return playing() ? sound_.time() : pausedAt_;
}

void PreviewPlayer::restartSound(double from, bool running, double rate) {
    std::vector<AudioMixdown::Lane> lanes;
    if (item_.asset) lanes = soundLanes(*item_.asset, item_.mix);
    sound_.start(std::move(lanes), item_.duration(), from, rate, running);
    soundAt_ = from;
    soundRate_ = rate;
}

// --- Item ---

void PreviewPlayer::replaceItem(PreviewItem item) {
    supersedeSeek();
    item_ = std::move(item);
    status_ = item_.asset ? Status::readyToPlay : Status::unknown;
    error_.clear();
    rate_ = 0;
    pausedAt_ = 0;
    restartSound(0, false, 1);
    changed([&](Work& w) {
        w.asset = item_.asset;
        w.video = std::make_shared<const VideoComposition>(item_.video);
        w.duration = item_.duration();
        w.playing = false;
        w.redraw = false;
        w.seek = 0; // show the first frame, completing no seek
        w.target = 0;
    });
    restartTimers();
    observers_.jumped();
}

void PreviewPlayer::setAudioMix(AudioMix mix) {
    item_.mix = std::move(mix);
    sound_.setVolumes(laneVolumes(item_));
}

void PreviewPlayer::setVideoComposition(VideoComposition video) {
    item_.video = std::move(video);
    {
        std::lock_guard lock(mutex_);
        work_.video = std::make_shared<const VideoComposition>(item_.video);
    }
}

// --- Transport ---

void PreviewPlayer::setRate(float rate) {
    if (!(rate > 0)) rate = 0;
    const bool was = playing();
    const float old = rate_;
    if (was) pausedAt_ = sound_.time();
    rate_ = rate;
    if (status_ != Status::readyToPlay) return;
    if (playing()) {
        // Sound queued at this place and rate (paused or prerolled) just starts.
        if (!was && soundAt_ == pausedAt_ && soundRate_ == rate_)
            sound_.setRunning(true);
        else if (!was || old != rate_)
            restartSound(pausedAt_, true, rate_);
    } else if (was) {
        sound_.setRunning(false); // the queued sound waits for the next start
        soundAt_ = pausedAt_;
    }
    if (was == playing() && old == rate_) return;
    const double at = pausedAt_;
    changed([&](Work& w) {
        w.playing = playing();
        w.rate = rate_;
    });
    if (playing() && at >= item_.duration()) {
        post([this, generation = work_.generation] { reachEnd(generation); });
        return;
    }
    restartTimers();
    if (was != playing()) observers_.jumped();
}

void PreviewPlayer::setMuted(bool muted) {
    muted_ = muted;
    sound_.setMuted(muted);
}

void PreviewPlayer::seek(double seconds, SeekDone done) {
    seconds = seekTarget(seconds);
    const std::uint64_t id = newSeek(std::move(done));
    pausedAt_ = seconds;
    restartSound(seconds, playing(), playing() ? rate_ : soundRate_);
    changed([&](Work& w) {
        w.seek = id;
        w.target = seconds;
    });
    restartTimers();
}

void PreviewPlayer::preroll(float rate) {
    if (playing() || status_ != Status::readyToPlay || !item_.asset) return;
    if (!(rate > 0)) rate = 1;
    if (soundAt_ == pausedAt_ && soundRate_ == rate) return; // already queued
    restartSound(pausedAt_, false, rate);
}

void PreviewPlayer::redraw() {
    {
        std::lock_guard lock(mutex_);
        work_.redraw = true;
        work_.redrawAt = pausedAt_;
    }
    wake_.notify_all();
}

// --- Results on the main thread ---

void PreviewPlayer::shownFrom(std::shared_ptr<const SourceFrames> sources, double time) {
    std::lock_guard lock(mutex_);
    shown_ = std::move(sources);
    shownAt_ = time;
}

void PreviewPlayer::seekShown(std::uint64_t id, double time, std::optional<QImage> image,
                              std::shared_ptr<const SourceFrames> sources) {
    if (id == 0) { // the first frame of an item: shown unless a seek came since
        if (!seekPending() && image) {
            shownFrom(std::move(sources), time);
            present({time, std::move(*image)});
        }
        return;
    }
    if (!seekPending(id)) return; // superseded: never shown after a newer one
    auto done = endSeek();
    if (image) {
        shownFrom(std::move(sources), time);
        present({time, std::move(*image)});
    }
    observers_.jumped();
    if (done) done(true);
}

void PreviewPlayer::failed(const std::exception_ptr& error) {
    std::string message = localized(kCantPlay);
    try {
        std::rethrow_exception(error);
    } catch (const VelmoError& e) {
        message = e.message();
    } catch (...) {
        // An engine's own message never reaches the user.
    }
    post([this, message] { failed(message); });
}

void PreviewPlayer::failed(const std::string& message) {
    status_ = Status::failed;
    error_ = message;
    rate_ = 0;
    sound_.setRunning(false);
    changed([](Work& w) { w.playing = false; });
    restartTimers();
    if (auto done = endSeek()) done(false);
}

void PreviewPlayer::reachEnd(std::uint64_t generation) {
    if (stale(generation) || !playing()) return;
    pausedAt_ = item_.duration();
    rate_ = 0;
    sound_.setRunning(false);
    changed([](Work& w) { w.playing = false; });
    restartTimers();
    observers_.jumped();
    callEndHandler();
}

// --- Observers ---

void PreviewPlayer::restartTimers() {
    observers_.run(playing());
    endWatch_.reset();
    if (playing()) {
        std::uint64_t generation;
        {
            std::lock_guard lock(mutex_);
            generation = work_.generation;
        }
        endWatch_ = loop_.repeating(1.0 / 120, 0, [this, generation] {
            if (sound_.time() >= item_.duration() - 1e-6) reachEnd(generation);
        });
    }
}

// --- Video thread ---

bool PreviewPlayer::wantPlanes(const Work& w, RationalTime t) const {
    // Planes only feed the fast path, which draws live scenes only.
    const auto index = instructionAt(*w.video, t);
    if (!index) return false;
    const auto& box = w.video->instructions[*index].box;
    return box && box->get().live;
}

void PreviewPlayer::videoLoop() {
    std::int64_t next = -1; // the frame to make next while playing; -1: pick from the clock
    std::shared_ptr<const Composition> kept;
    for (;;) {
        Work w;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock,
                       [&] { return stopping_ || work_.seek || work_.redraw || work_.playing; });
            if (stopping_) return;
            w = work_;
            work_.seek.reset();
            work_.redraw = false;
        }
        if (!w.asset || !w.video) continue;
        if (w.asset != kept) {
            frames_.keepOnly(*w.asset); // decoders of files still used stay open
            kept = w.asset;
        }
        try {
            if (w.seek) {
                const auto k = nearestFrame(*w.video, w.target, w.duration);
                std::shared_ptr<const SourceFrames> sources;
                std::optional<QImage> image;
                if (auto s = frames_.sourcesAt(*w.asset, *w.video, frameTime(*w.video, k),
                                               VideoReader::Output::bgra)) {
                    sources = std::make_shared<const SourceFrames>(std::move(*s));
                    // At the playhead itself, not the frame nearest it: an item that starts
                    // there is in the picture.
                    image = compositor_.draw(*w.video, *sources, w.target);
                    // A redraw asked for before the main thread shows this frame (an item added
                    // right after a seek) must draw this frame, not the one it replaces.
                    std::lock_guard lock(mutex_);
                    shown_ = sources;
                    shownAt_ = w.target;
                }
                post([this, id = *w.seek, t = w.target, image = std::move(image),
                      sources = std::move(sources)]() mutable {
                    seekShown(id, t, std::move(image), std::move(sources));
                });
                next = -1;
                continue;
            }
            if (w.redraw) {
                std::shared_ptr<const SourceFrames> shown;
                double at = 0;
                {
                    std::lock_guard lock(mutex_);
                    shown = shown_;
                    at = shownAt_;
                }
                // Paused, the picture is the frame at the paused time: the one shown last may
                // lie seconds before it when playback dropped the frames after it (a loaded
                // machine, decoders just opened), and is then decoded afresh.
                if (!w.playing && (!shown || std::abs(at - w.redrawAt) > frameSeconds(*w.video))) {
                    const auto k = nearestFrame(*w.video, w.redrawAt, w.duration);
                    if (auto s = frames_.sourcesAt(*w.asset, *w.video, frameTime(*w.video, k),
                                                   VideoReader::Output::bgra)) {
                        shown = std::make_shared<const SourceFrames>(std::move(*s));
                        at = w.redrawAt;
                        std::lock_guard lock(mutex_);
                        shown_ = shown;
                        shownAt_ = at;
                    }
                }
                // Paused between two frames (by a seek or a pause while playing), the scene is
                // drawn at the paused time, as the seek drew it.
                const double sceneAt = w.playing ? at : w.redrawAt;
                if (shown)
                    if (auto image = compositor_.draw(*w.video, *shown, sceneAt))
                        post([this, at, image = std::move(*image)]() mutable {
                            // A seek asked for since is drawn after this redraw, with the
                            // same scene: its frame is the one to show.
                            if (!seekPending()) present({at, std::move(image)});
                        });
                continue;
            }
            if (w.playing) playFrames(w, next);
        } catch (...) {
            failed(std::current_exception());
            // Nothing more is tried until the next request.
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || work_.generation != w.generation; });
        }
    }
}

void PreviewPlayer::playFrames(const Work& w, std::int64_t& next) {
    const double d = frameSeconds(*w.video);
    const auto ahead = std::size_t(pool_->size() + 2);
    double lead = 0; // seconds until a frame decoded now is drawn
    {
        std::unique_lock lock(mutex_);
        const auto interrupted = [&] {
            return stopping_ || work_.generation != w.generation || work_.seek || work_.redraw;
        };
        wake_.wait(lock, [&] { return interrupted() || slots_.size() < ahead; });
        if (interrupted()) return;
        lead =
            decodeEstimate_ + drawEstimate_ * (1 + double(slots_.size()) / double(pool_->size()));
    }
    // The first frame that can still be drawn before its time; frames before it are dropped
    // without decoding their pictures or drawing them, which also jumps ahead when playback lags.
    const double clock = sound_.time();
    auto k = std::int64_t(std::ceil((clock + lead * w.rate) / d - 1e-6));
    if (next >= 0 && k < next) k = next;
    if (next >= 0 && k > next) {
        std::lock_guard lock(mutex_);
        stats_.dropped += k - next;
    }
    if (double(k) * d >= w.duration) { // the end: the main thread stops at the clock's end
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, kPoll * 2, [&] { return work_.generation != w.generation; });
        return;
    }
    const RationalTime t = frameTime(*w.video, k);
    const auto started = Steady::now();
    // The compositors convert the pictures, so decoding alone sets the pace here.
    const auto output =
        live_ && wantPlanes(w, t) ? VideoReader::Output::planes : VideoReader::Output::stored;
    auto sources = frames_.sourcesAt(*w.asset, *w.video, t, output);
    const double took = std::chrono::duration<double>(Steady::now() - started).count();
    next = k + 1;
    auto slot = std::make_shared<Slot>();
    slot->generation = w.generation;
    slot->time = double(k) * d;
    slot->duration = d;
    {
        std::lock_guard lock(mutex_);
        decodeEstimate_ = smoothed(decodeEstimate_, took);
        if (!sources || stopping_ || work_.generation != w.generation) return;
        slot->sources = std::make_shared<const SourceFrames>(std::move(*sources));
        slots_.push_back(slot);
    }
    pool_->draw(
        w.video, slot->sources, [this, generation = w.generation] { return !stale(generation); },
        [this, slot](CompositorPool::Drawn drawn) {
            {
                std::lock_guard lock(mutex_);
                slot->image = std::move(drawn.image);
                slot->error = drawn.error;
                slot->done = true;
                if (drawn.seconds > 0) drawEstimate_ = smoothed(drawEstimate_, drawn.seconds);
            }
            wake_.notify_all();
        });
}

// --- Presenter thread ---

void PreviewPlayer::presentLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] {
            return stopping_ ||
                   (!slots_.empty() &&
                    (slots_.front()->done || slots_.front()->generation != work_.generation));
        });
        if (stopping_) return;
        const std::shared_ptr<Slot> slot = slots_.front();
        slots_.pop_front();
        wake_.notify_all(); // room for the next frame
        const auto current = [&] { return !stopping_ && work_.generation == slot->generation; };
        if (current() && slot->error) {
            lock.unlock();
            failed(slot->error);
            lock.lock();
            continue;
        }
        if (!current() || !slot->image) continue;
        while (current() && sound_.time() < slot->time)
            wake_.wait_for(lock, kPoll);
        if (!current()) continue;
        if (sound_.time() > slot->time + slot->duration * 1.5) { // late after all
            stats_.dropped++;
            continue;
        }
        stats_.presented++;
        lock.unlock();
        post([this, generation = slot->generation, t = slot->time, sources = slot->sources,
              image = std::move(*slot->image)]() mutable {
            if (stale(generation)) return;
            shownFrom(std::move(sources), t);
            present({t, std::move(image)});
        });
        lock.lock();
    }
}

} // namespace velmo
