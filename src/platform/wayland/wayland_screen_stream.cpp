/*
 * Turns the pictures, pointer reports and sound of one shared monitor or window into frames for
 * the registered outputs. start() opens the sound, obtains the portal session and hooks
 * PipeWireFrames to takePicture(), which scales each picture and either delivers it or holds it
 * back. tickLoop(), on a thread of its own, fills quiet ticks with the held picture or an idle
 * frame. The two meet in flags and the held frame under mutex_, while framesMutex_ covers the
 * reader's lifetime. stop() undoes a start that finished or failed partway.
 */
#include "platform/wayland/wayland_screen_stream.h"

#include "model/json.h"
#include "model/velmo_error.h"
#include "platform/files/settings.h"
#include "platform/media/opaque_copy.h"
#include "platform/process/clock.h"
#include "platform/process/log.h"
#include "platform/wayland/pipewire_frames.h"
#include "platform/wayland/portal_screen_cast.h"
#include "platform/wayland/wayland_screen_capture.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace velmo::wayland {
namespace {

constexpr const char* kWindowGone =
    textKey("The window being recorded was closed, or the desktop stopped sharing it.");

// `crop` of `picture` (pixels) scaled to outWidth × outHeight, as opaque premultiplied BGRA;
// with `fit`, keeping its proportions inside.
ImageBuffer convert(const RawPicture& picture, const Rect& crop, int outWidth, int outHeight,
                    bool fit) {
    // The origin is clamped first and the size then limited to what remains, so the copy stays
    // inside the picture: in one 1920 wide, a crop at x 1900 of width 100 becomes 20 wide. The
    // picture must be at least 1 × 1, since std::clamp needs its lower bound not above its upper.
    int x = std::clamp(int(std::lround(crop.origin.x)), 0, picture.width - 1);
    int y = std::clamp(int(std::lround(crop.origin.y)), 0, picture.height - 1);
    int w = std::clamp(int(std::lround(crop.size.width)), 1, picture.width - x);
    int h = std::clamp(int(std::lround(crop.size.height)), 1, picture.height - y);
    const auto* origin = picture.data + std::ptrdiff_t(y) * picture.stride + x * 4;
    auto image =
        (fit ? copyOpaqueFitted : copyOpaque)(origin, w, h, picture.stride, outWidth, outHeight);
    // The copy keeps the source's byte order, so an RGB picture still needs its first and third
    // bytes exchanged: 10, 20, 30, 255 becomes 30, 20, 10, 255. A null image goes back as it is,
    // and takePicture() turns it into an idle frame.
    if (!picture.rgbOrder || image.isNull()) return image;
    return ImageBuffer::make(outWidth, outHeight, [&](std::uint8_t* out, int stride) {
        for (int row = 0; row < outHeight; ++row) {
            const auto* p = image.view().row(row);
            auto* q = out + std::ptrdiff_t(row) * stride;
            for (int i = 0; i < outWidth * 4; i += 4) {
                q[i] = p[i + 2];
                q[i + 1] = p[i + 1];
                q[i + 2] = p[i];
                q[i + 3] = p[i + 3];
            }
        }
    });
}

} // namespace

// sound_ and pacing_ read the member config_, as the parameter has been moved from by then. This
// relies on config_ being declared before both in the class, because members are initialised in
// declaration order.
WaylandScreenStream::WaylandScreenStream(Settings& settings,
                                         std::shared_ptr<pulse::PulseAudioSources> sound,
                                         std::shared_ptr<PointerFeed> pointer, CaptureFilter filter,
                                         StreamConfig config, Rect shown, std::string dialogParent)
    : settings_(settings), pointer_(std::move(pointer)), filter_(std::move(filter)),
      config_(std::move(config)), shown_(shown), dialogParent_(std::move(dialogParent)),
      sound_(std::move(sound), config_), pacing_(config_.frameRate) {}

// Repeats stop() even after an explicit one: the ticker, reader and portal are checked before use,
// while the sound and the pointer feed are simply told again.
WaylandScreenStream::~WaylandScreenStream() {
    stop();
}

// Outputs belong before start(), which asks just once whether a screen output exists; one added
// later would not open a cast.
void WaylandScreenStream::addOutput(StreamOutput* output, StreamOutputType type) {
    delivery_.add(output, type);
}

void WaylandScreenStream::takePicture(const RawPicture& picture) {
    // Picture pixels per point: a display 1920 points wide that arrives 3840 pixels wide gives 2,
    // so a sourceRect starting at x 100 is cropped from pixel 200. A shown size of zero falls back
    // to 1 instead of dividing by it.
    double ppp = shown_.size.width > 0 ? picture.width / shown_.size.width : 1;
    Point scale{ppp, shown_.size.height > 0 ? picture.height / shown_.size.height : 1};
    Rect crop{{0, 0}, {double(picture.width), double(picture.height)}};
    if (config_.sourceRect)
        crop = {{config_.sourceRect->origin.x * ppp, config_.sourceRect->origin.y * ppp},
                {config_.sourceRect->size.width * ppp, config_.sourceRect->size.height * ppp}};
    // A window that changes its size keeps its proportions in the take, centred: the pointer
    // follows it there.
    const bool fit = filter_.kind == CaptureFilter::Kind::window;
    Point offset{0, 0};
    if (fit && shown_.size.width > 0 && shown_.size.height > 0) {
        const auto place =
            fittedPlace(picture.width, picture.height, config_.width, config_.height);
        // Output pixels per point of the take. With a window shown at 800 × 600, a 1600 × 1200
        // stream and a picture now 1600 × 600, both are 2 and the picture sits at y 300; scale
        // becomes 2 on each axis and the offset 150 points down.
        const double outX = config_.width / shown_.size.width;
        const double outY = config_.height / shown_.size.height;
        scale = {picture.width * outX / place.width, picture.height * outY / place.height};
        offset = {place.x / outX, place.y / outY};
    }
    bool admitted;
    {
        std::lock_guard lock(mutex_);
        pixelsPerPoint_ = scale;
        pointerOffset_ = offset;
        if (stopping_) return;
        admitted = pacing_.admit(picture.time);
        if (admitted) {
            // Keeps the ticker from sending an idle frame while this picture is scaled outside the
            // lock. The held picture is dropped because this newer one replaces it.
            converting_ = true;
            pending_.reset();
        }
    }
    CapturedFrame frame;
    frame.time = picture.time;
    // A picture held back is converted too, so pending_ keeps a finished frame and not a pointer
    // into picture.data.
    frame.image = convert(picture, crop, config_.width, config_.height, fit);
    frame.status = frame.image.isNull() ? FrameStatus::idle : FrameStatus::complete;
    frame.dirtyRects = {{{0, 0}, {double(config_.width), double(config_.height)}}};
    if (!admitted) {
        // Too soon after the last one: it goes at the next tick unless a newer one comes
        // first, so the last picture before a still stretch is never lost.
        std::lock_guard lock(mutex_);
        if (frame.status == FrameStatus::complete) pending_ = std::move(frame);
        return;
    }
    delivery_.screenFrame(frame);
    std::lock_guard lock(mutex_);
    converting_ = false;
    handed_ = true;
    pictured_ = true;
}

PortalScreenCast::Started WaylandScreenStream::startPortal() {
    if (filter_.kind == CaptureFilter::Kind::window) {
        // The desktop's dialog chose the window before the recording was set up.
        auto chosen = std::dynamic_pointer_cast<PortalChoice>(filter_.chosen);
        if (!chosen || !chosen->portal)
            throw VelmoError("That window is no longer open. Choose another one.");
        // The session is shared with the choice, so stop() closes it for the choice as well.
        portal_ = chosen->portal;
        return chosen->started;
    }
    portal_ = std::make_shared<PortalScreenCast>();
    auto token = settings_.getString(WaylandScreenCapture::kRestoreTokenSetting, "");
    auto started = portal_->start(PortalScreenCast::Source::monitor, token, dialogParent_);
    // Written only when the portal gave a new token; an empty one leaves the stored token alone.
    // Failing to save doesn't end a cast that has already started.
    if (!started.restoreToken.empty() && started.restoreToken != token) {
        try {
            settings_.set(WaylandScreenCapture::kRestoreTokenSetting, started.restoreToken);
        } catch (const std::exception& e) {
            syslog::error("portal", e.what()); // the desktop asks again next time
        }
    }
    return started;
}

void WaylandScreenStream::start() {
    try {
        sound_.open(delivery_);
        if (delivery_.has(StreamOutputType::screen)) {
            auto started = startPortal();
            if (!started.cursorData) pointer_->forget();
            int fd = portal_->openPipeWireRemote();
            std::lock_guard held(framesMutex_);
            frames_ = std::make_unique<PipeWireFrames>(
                [this](const RawPicture& picture) { takePicture(picture); },
                [this](const StreamPointer& p) {
                    Point scale, offset;
                    {
                        // takePicture() rewrites both values together, so they are copied under
                        // one lock; a scale from one picture with the offset of another would
                        // misplace the pointer.
                        std::lock_guard lock(mutex_);
                        scale = pixelsPerPoint_;
                        offset = pointerOffset_;
                    }
                    if (!p.visible) return;
                    // From picture pixels to points: on a monitor whose origin is x 1920, with
                    // scale 2 and no offset, position 400 becomes 2120.
                    pointer_->moved({shown_.origin.x + offset.x + p.position.x / scale.x,
                                     shown_.origin.y + offset.y + p.position.y / scale.y});
                    // The pointer's own picture keeps its shape.
                    if (p.picture)
                        pointer_->pictured(
                            {*p.picture,
                             {p.picture->width() / scale.x, p.picture->height() / scale.x},
                             {p.hotSpot.x / scale.x, p.hotSpot.y / scale.x}});
                },
                [this](const std::string& message) {
                    // A window's cast ends when the window closes.
                    delivery_.fail(filter_.kind == CaptureFilter::Kind::window ? kWindowGone
                                                                               : message);
                });
            frames_->start(fd, started.node);
            ticker_ = std::thread([this] { tickLoop(); });
        }
        sound_.start();
    } catch (const ShareDeclined&) {
        // Unwinding has released framesMutex_ by now, so stop() can take it. A refusal leaves the
        // stored result untouched.
        stop();
        throw;
    } catch (const VelmoError& e) {
        // stop() joins the ticker before the error is noted, so a late kShared from tickLoop()
        // can't overwrite it.
        stop();
        noteResult(e.what());
        throw;
    } catch (...) {
        stop();
        throw;
    }
}

// Skips the write when the result is unchanged. It also runs on the ticker thread, where an
// escaping exception would end the process.
void WaylandScreenStream::noteResult(const std::string& result) {
    try {
        if (settings_.getString(WaylandScreenCapture::kResultSetting, "") != result)
            settings_.set(WaylandScreenCapture::kResultSetting, result);
    } catch (const std::exception& e) {
        syslog::error("portal", e.what()); // the setup checks only say less
    }
}

void WaylandScreenStream::tickLoop() {
    using namespace std::chrono;
    auto period = duration_cast<steady_clock::duration>(duration<double>(1.0 / config_.frameRate));
    auto next = steady_clock::now() + period;
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        // The predicate lets stop() end the wait early and ignores spurious wake-ups.
        wake_.wait_until(lock, next, [&] { return stopping_; });
        if (stopping_) break;
        if (pictured_ && !noted_) {
            // Once, off the desktop's thread: the settings file is written at once.
            noted_ = true;
            lock.unlock();
            noteResult(WaylandScreenCapture::kShared);
            lock.lock();
        }
        next += period;
        auto now = steady_clock::now();
        if (next < now) next = now + period; // fell behind: no burst of catch-up ticks
        // Only a tick the desktop sent nothing for is still, or brings the picture held back.
        bool still = !handed_ && !converting_;
        handed_ = false;
        if (!still) continue;
        CapturedFrame frame;
        if (pending_) {
            // The held picture keeps its own capture time; only an idle frame is stamped with the
            // present.
            frame = std::move(*pending_);
            pending_.reset();
        } else {
            frame.time = Clock::monotonic().now();
            frame.status = FrameStatus::idle;
        }
        // Outputs run without the lock, so a slow one doesn't keep takePicture() from storing its
        // state.
        lock.unlock();
        delivery_.screenFrame(frame);
        lock.lock();
    }
}

void WaylandScreenStream::refresh() {
    std::lock_guard lock(framesMutex_);
    if (frames_) frames_->refresh();
}

StreamProgress WaylandScreenStream::progress() const {
    if (delivery_.ended()) return StreamProgress::stopped;
    std::lock_guard lock(framesMutex_);
    // Without pictures to read (a sound-only stream) there is nothing to wait for.
    if (!frames_) return StreamProgress::reading;
    return frames_->sending() ? StreamProgress::reading : StreamProgress::connecting;
}

// Must not be called from the ticker thread, for instance by an output inside screenFrame(), as
// that thread would then join itself. mutex_ is released before the join because tickLoop() needs
// it to leave its wait.
void WaylandScreenStream::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    delivery_.close(); // what stopping reports is no failure
    if (ticker_.joinable()) ticker_.join();
    {
        std::lock_guard lock(framesMutex_);
        if (frames_) frames_->stop();
        frames_.reset();
    }
    if (portal_) portal_->close();
    portal_.reset();
    sound_.stop();
    pointer_->forget();
}

} // namespace velmo::wayland
