// The preview's transport: playhead, seeking, play and pause, speed segments, freeze holds, the
// title and end cards, and scrubbing on the finished timeline. The preview composition realises
// only the cuts; speeds play through the player's rate, freezes and cards as pauses.

#include "editor/editor_model.h"
#include "render/preview/preview_playback.h"

#include <algorithm>
#include <cmath>

namespace velmo {

namespace {

constexpr double kEndSlack = 0.05;   // this close to the end, play starts over
constexpr double kIntroSlack = 0.05; // this close after the first kept time, the title card shows
constexpr double kFreezeJump = 0.5;  // a longer step between ticks is a jump, not playback
constexpr double kScrubEnd = 1.0 / 600; // scrubbing stops one tick of the seek timescale short

// Seconds to wait for a hold or a card: never negative.
double holdSeconds(double seconds) {
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

const Speed* speedAt(const Edit& edit, double t) {
    for (const Speed& s : edit.speeds)
        if (s.start <= t && t < s.end) return &s;
    return nullptr;
}

} // namespace

TimeMap EditorModel::playerMap() const {
    if (built_.map) return *built_.map;
    return TimeMap(recording_->duration, {}, {}, {}, 0, 0);
}

TimeMap EditorModel::fullMap() const {
    return TimeMap(recording_->duration, edit_.cuts, edit_.speeds, edit_.freezes,
                   edit_.intro ? edit_.intro->duration : 0,
                   edit_.style.outro ? edit_.style.outro->duration : 0);
}

void EditorModel::setPlaying(bool playing) {
    bool was = playing_;
    playing_ = playing;
    notify(Field::playing);
    // The compositor's fast path is allowed only during playback.
    box_->update([&](RenderScene& scene) { scene.live = playing; });
    markEditing();
    if (was && !playing) apply();
}

void EditorModel::setScrubbedOutput(std::optional<double> value) {
    scrubbedOutput_ = value;
    notify(Field::scrubbedOutput);
}

void EditorModel::setCardShow(std::optional<CardShow> value) {
    cardShow_ = std::move(value);
    notify(Field::cardShow);
}

void EditorModel::seek(double seconds, std::function<void()> then) {
    holding_.reset();
    carding_.reset();
    setCardShow(std::nullopt);
    setScrubbedOutput(std::nullopt);
    double duration = std::max(0.0, recording_->duration);
    double c = std::isfinite(seconds) ? std::clamp(seconds, 0.0, duration) : 0.0;
    setTime(c);
    player_->seek(playerMap().output(c),
                  [weak = weak_from_this(), then = std::move(then)](bool finished) {
                      // A seek overtaken by a later one runs nothing.
                      if (finished && then && weak.lock()) then();
                  });
}

void EditorModel::pause() {
    holding_.reset();
    carding_.reset();
    setCardShow(std::nullopt);
    player_->pause();
    setPlaying(false);
}

float EditorModel::rateAt(double seconds) const {
    const Speed* s = speedAt(edit_, seconds);
    // The finished video plays a segment at its rate limited to at least 0.1; a rate of 0 would
    // stall the preview for good.
    return s ? static_cast<float>(TimeMap::rate(*s)) : 1.0f;
}

void EditorModel::applyRate(double seconds) {
    const Speed* s = speedAt(edit_, seconds);
    float rate = rateAt(seconds);
    player_->setMuted(s ? s->mute : false);
    if (player_->rate() != rate) player_->setRate(rate);
}

void EditorModel::warm(double seconds) {
    if (player_->status() == PreviewPlayback::Status::readyToPlay && player_->rate() == 0)
        player_->preroll(rateAt(seconds));
}

void EditorModel::play() {
    if (scrubbedOutput_) {
        double o = *scrubbedOutput_;
        TimeMap full = fullMap();
        setScrubbedOutput(std::nullopt);
        const TimeMap::Piece* piece = nullptr;
        for (const auto& p : full.pieces())
            if (p.out <= o && o < p.out + p.outLen) {
                piece = &p;
                break;
            }
        if (piece && piece->srcLen == 0) {
            // Scrubbed into a hold (a card or a freeze): hold for the rest of it.
            setPlaying(true);
            lastTick_ = piece->src;
            if (cardShow_) {
                CardShow resumed = *cardShow_;
                resumed.started = services_.clock.now() - fromSeconds(resumed.pausedAt.value_or(0));
                resumed.pausedAt.reset();
                setCardShow(resumed);
            }
            double end = piece->out + piece->outLen;
            bool last = end >= full.length() - 0.001;
            double src = piece->src;
            holding_ = after(holdSeconds(end - o), [last, src](EditorModel& m) {
                retire(m.services_.loop, m.holding_);
                m.setCardShow(std::nullopt);
                if (last)
                    m.setPlaying(false);
                else if (m.playing_)
                    m.applyRate(src);
            });
            return;
        }
    }

    double t = clock_.time();
    TimeMap player = playerMap();
    double out = player.output(t);
    bool atEnd = player.pieces().empty() ? out >= -kEndSlack : out >= player.length() - kEndSlack;
    std::vector<TimeRange> keptRanges = kept(edit_.cuts, recording_->duration);
    double firstKept = keptRanges.empty() ? 0 : keptRanges.front().lower;
    if (atEnd) t = firstKept;
    for (const Cut& cut : edit_.cuts)
        if (cut.start <= t && t < cut.end) {
            t = cut.end; // the composition skips any further cuts itself
            break;
        }
    if (t != clock_.time()) seek(t);
    setPlaying(true);
    lastTick_ = t;
    // A take cut away whole has no finished video, so no cards either.
    if (t <= firstKept + kIntroSlack && edit_.intro && !keptRanges.empty()) {
        showCard(true, [weak = weak_from_this()] {
            auto model = weak.lock();
            if (model && model->playing_) model->applyRate(model->clock_.time());
        });
        return;
    }
    applyRate(t);
}

void EditorModel::tick(double seconds) {
    setTime(seconds);
    if (playing_ && !holding_ && !carding_) {
        // Continuous playback is measured on the player's time, so a tick across a cut (a jump
        // in source time) still crosses a freeze at the cut's end; only freezes the finished
        // video holds are held.
        const TimeMap player = playerMap();
        const std::vector<TimeRange> ranges = kept(edit_.cuts, recording_->duration);
        const bool continuous = player.output(seconds) - player.output(lastTick_) < kFreezeJump;
        for (const Freeze& f : edit_.freezes) {
            if (!(continuous && lastTick_ < f.at && f.at <= seconds)) continue;
            if (std::none_of(ranges.begin(), ranges.end(),
                             [&](const TimeRange& r) { return TimeMap::holds(f, r); }))
                continue;
            // Crossed in continuous playback: hold the frame at the freeze point.
            player_->pause();
            double at = f.at;
            seek(at, [weak = weak_from_this(), at] {
                if (auto model = weak.lock()) model->warm(at);
            });
            holding_ = after(holdSeconds(f.duration), [at](EditorModel& m) {
                retire(m.services_.loop, m.holding_);
                if (m.playing_) m.applyRate(at);
            });
            lastTick_ = seconds;
            return;
        }
        // At the item's end the end handler decides; a rate set there would end it again.
        double end = player_->item().duration();
        if (!(end > 0 && player_->currentTime() >= end)) applyRate(seconds);
    }
    lastTick_ = seconds;
}

void EditorModel::finish() {
    player_->pause();
    if (playing_ && edit_.style.outro && !fullMap().pieces().empty()) {
        showCard(false, [weak = weak_from_this()] {
            if (auto model = weak.lock()) model->setPlaying(false);
        });
        return;
    }
    setPlaying(false);
}

void EditorModel::showCard(bool intro, std::function<void()> then) {
    const std::optional<Card>& card = intro ? edit_.intro : edit_.style.outro;
    if (!card) {
        if (then) then();
        return;
    }
    Card shown = *card;
    carding_.reset();
    player_->pause();
    if (intro) warm(clock_.time());
    setCardShow(CardShow{shown, intro, services_.clock.now(), std::nullopt});
    carding_ = after(holdSeconds(shown.duration), [then = std::move(then)](EditorModel& m) {
        m.setCardShow(std::nullopt);
        retire(m.services_.loop, m.carding_);
        if (then) then();
    });
}

void EditorModel::seekOutput(double finished) {
    pause();
    TimeMap full = fullMap();
    double length = full.length();
    double last = full.pieces().empty() ? 0 : std::max(0.0, length - kScrubEnd);
    double o = std::isfinite(finished) ? std::clamp(finished, 0.0, last) : 0.0;
    seek(full.source(o));
    setScrubbedOutput(o);
    if (full.pieces().empty()) return; // cut away whole: nothing to show, no cards either
    if (edit_.intro && o < edit_.intro->duration) {
        setCardShow(CardShow{*edit_.intro, true, services_.clock.now(), o});
        return;
    }
    const std::optional<Card>& outro = edit_.style.outro;
    if (outro && o >= length - outro->duration)
        setCardShow(CardShow{*outro, false, services_.clock.now(), o - (length - outro->duration)});
}

double EditorModel::outputTime() const {
    if (scrubbedOutput_) return *scrubbedOutput_;
    return fullMap().output(clock_.time());
}

bool EditorModel::isCut(std::size_t index) const {
    if (index >= words_.size()) return false;
    const Word& w = words_[index];
    double mid = w.t + w.d * 0.5;
    for (const Cut& cut : edit_.cuts)
        if (cut.start <= mid && mid <= cut.end) return true;
    return false;
}

} // namespace velmo
