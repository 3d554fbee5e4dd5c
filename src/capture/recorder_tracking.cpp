// Input tracking while a screen take records: cursor samples and shapes, clicks, keystrokes,
// the recording tick and the progress checkpoints.

#include "capture/recorder.h"
#include "capture/recorder_session.h"
#include "model/key_stroke_label.h"
#include "model/velmo_error.h"
#include "platform/files/replace_file.h"
#include "platform/media/picture.h"

#include <fmt/format.h>

namespace velmo {
namespace {

// Pointer pictures of equal size and hot spot differ (the two diagonal resize arrows): the key
// includes a hash of the pixels.
std::uint64_t pixelHash(const ImageBuffer& image) {
    std::uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = image.view().row(y);
        for (int i = 0; i < image.width() * 4; ++i) {
            h ^= row[i];
            h *= 1099511628211ull;
        }
    }
    return h;
}

// A checkpoint every second of recorded time: a crash loses at most about that much of the
// pointer, clicks, keys and activity.
constexpr int kTicksPerCheckpoint = 4;

} // namespace

std::optional<double> Recorder::takeTime() const {
    if (!session_ || !session_->sink) return std::nullopt;
    return session_->sink->takeTime(services_.clock.now());
}

void Recorder::startTracking() {
    if (!session_ || !session_->frame) return;
    trackedFrame_ = session_->frame;
    samplesTaken_ = 0;
    ticksCounted_ = 0;
    cursorTimer_ = services_.loop.repeating(1.0 / 60, 0.002, [this] { sampleCursor(); });
    clickMonitor_ = services_.input.addMouseDownMonitor([this] { noteClick(); });
    if (services_.settings.getBool("velmo.keys", false) && services_.input.keyboardAllowed()) {
        // Runs on the input thread. A press without a label is dropped right here: it is never
        // queued, logged or stored (passwords pass through the same stream).
        std::weak_ptr<CaptureSink> weakSink = session_->sink;
        auto id = session_->id;
        keyMonitor_ = services_.input.addKeyDownMonitor(
            [this, weakSink, id, &loop = services_.loop, &clock = services_.clock,
             alive = std::weak_ptr<bool>(alive_)](const KeyPress& press) {
                auto label = keyStrokeLabel(press.keyCode, press.flags);
                if (!label) return;
                auto sink = weakSink.lock();
                if (!sink) return;
                auto t = sink->takeTime(clock.now());
                if (!t) return;
                loop.post([this, alive, id, t = *t, label = std::move(*label)]() mutable {
                    if (alive.expired() || !session_ || session_->id != id || !keyMonitor_) return;
                    keystrokes_.push_back({t, std::move(label)});
                });
            });
    }
    tick_ = services_.loop.repeating(0.25, 0.0, [this] { tick(); });
}

void Recorder::stopTracking() {
    cursorTimer_.reset();
    tick_.reset();
    keyMonitor_.reset();
    clickMonitor_.reset();
}

Recorder::PictureSpot Recorder::inPicture(Point p) const {
    // The frame's pixels: its first row and column are in it, the ones past its size are not.
    auto over = [&p](const Rect& f) {
        return p.x >= f.origin.x && p.x < f.origin.x + f.size.width && p.y >= f.origin.y &&
               p.y < f.origin.y + f.size.height;
    };
    // A recorded window that moved or changed its size since the take began is drawn where the
    // picture fits it: the pointer goes with it.
    auto shown = session_ && session_->sink ? session_->sink->shown() : std::nullopt;
    if (shown && shown->screen.size.width > 0 && shown->screen.size.height > 0 &&
        pixelSize_.width > 0 && pixelSize_.height > 0) {
        const Rect& s = shown->screen;
        const Rect& q = shown->picture;
        return {(q.origin.x + (p.x - s.origin.x) * q.size.width / s.size.width) / pixelSize_.width,
                (q.origin.y + (p.y - s.origin.y) * q.size.height / s.size.height) /
                    pixelSize_.height,
                over(s)};
    }
    const Rect& f = *trackedFrame_;
    return {(p.x - f.origin.x) / f.size.width, (p.y - f.origin.y) / f.size.height, over(f)};
}

void Recorder::sampleCursor() {
    auto t = takeTime();
    if (!t || !trackedFrame_ || !services_.input.pointerKnown()) return;
    const auto spot = inPicture(services_.input.pointerLocation());
    std::optional<int> s;
    if (samplesTaken_ % 6 == 0) s = shapeIndexIfChanged();
    ++samplesTaken_;
    cursor_.push_back({*t, spot.x, spot.y, s});
}

void Recorder::noteClick() {
    auto t = takeTime();
    if (!t || !trackedFrame_) return;
    const auto spot = inPicture(services_.input.pointerLocation());
    if (spot.inside) clicks_.push_back({*t, spot.x, spot.y});
}

void Recorder::tick() {
    if (!session_ || !session_->sink) return;
    auto timing = session_->sink->timing();
    if (!timing.start || timing.paused) return;
    double elapsed = toSeconds(services_.clock.now() - *timing.start - timing.offset);
    show(elapsed);
    if (++ticksCounted_ % kTicksPerCheckpoint == 0) saveProgress(elapsed);
    // Stopping while the reserve is still free leaves a movie that plays to its end; a write
    // that fails for want of space would cut its last fragment.
    if (session_->folder)
        if (auto free = freeSpace(*session_->folder); free && *free < session_->reserve)
            fail(std::make_exception_ptr(VelmoError(
                "The disk is almost full, so the recording stopped before it ran out of space.")));
}

std::optional<int> Recorder::shapeIndexIfChanged() {
    auto cursor = services_.input.currentCursor();
    if (!cursor || cursor->image.isNull()) return std::nullopt;
    std::string key = fmt::format("{}x{}|{},{}|{:016x}", cursor->size.width, cursor->size.height,
                                  cursor->hotSpot.x, cursor->hotSpot.y, pixelHash(cursor->image));
    if (lastShape_ == key) return std::nullopt;
    lastShape_ = key;
    if (auto it = shapeKeys_.find(key); it != shapeKeys_.end()) return it->second;
    if (!session_ || !session_->take.valid()) return std::nullopt;
    int n = static_cast<int>(shapes_.size());
    std::string name = std::to_string(n) + ".png";
    try {
        // Only into a folder of our own, made new beside the movie: never through a link.
        const std::vector<std::uint8_t> png = encodePng(cursor->image.view());
        replaceFile(session_->take.ownSubfolder("cursors"), name,
                    std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    } catch (const std::exception&) {
        return std::nullopt; // tried again only after the pointer took another shape
    }
    shapes_.push_back({"cursors/" + name, cursor->hotSpot.x, cursor->hotSpot.y, cursor->size.width,
                       cursor->size.height});
    shapeKeys_[key] = n;
    return n;
}

void Recorder::saveProgress(double elapsed) {
    if (!session_ || !session_->checkpoints) return;
    // Only what is new since the last checkpoint is copied here; the encoding and the write run
    // on the checkpoint queue, so a long take never holds up sampling or clicks.
    auto sink = session_->sink;
    session_->checkpoints->save(
        head(elapsed), cursor_, clicks_, keystrokes_, [sink](std::size_t from) {
            return sink ? sink->activitySince(from) : std::vector<Activity>{};
        });
}

Recording Recorder::head(double duration) const {
    Recording r;
    r.duration = duration;
    r.pixelSize = pixelSize_;
    r.osInsets = osInsets_;
    auto sink = session_ ? session_->sink : nullptr;
    auto cam = session_ ? session_->camera : nullptr;
    if (cam && sink) {
        auto first = cam->first();
        auto start = sink->timing().start;
        if (first && start) {
            r.hasCamera = true;
            r.cameraOffset = toSeconds(*first - *start);
        }
    }
    if (session_ && session_->frame) {
        r.pointSize = session_->frame->size;
        if (session_->screen) {
            const Size& whole = session_->screen->frame.size;
            const Size& shown = session_->frame->size;
            const double share = whole.width * whole.height > 0
                                     ? shown.width * shown.height / (whole.width * whole.height)
                                     : 1;
            if (share > 0 && share < 0.999) r.screenShare = share;
        }
    }
    r.cursorRendered = true;
    r.cursorShapes = shapes_;
    r.keystrokes.emplace();
    r.audioTracks = audioTracks_;
    return r;
}

Recording Recorder::snapshot(double duration) const {
    Recording r = head(duration);
    r.cursor = cursor_;
    r.clicks = clicks_;
    auto sink = session_ ? session_->sink : nullptr;
    if (sink) r.activity = sink->activity();
    r.keystrokes = keystrokes_;
    return r;
}

} // namespace velmo
