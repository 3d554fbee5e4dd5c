// What can be recorded (windows and the applications that own them) and still pictures of a
// source. A still resolves its source like a recording does, so both cover the same region.

#include "capture/recorder.h"
#include "capture/recorder_session.h"
#include "model/unicode_text.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace velmo {
namespace {

constexpr const char* kNoStill =
    textKey("The desktop didn't deliver any picture of the screen. Check that Brisora Recorder "
            "may capture the screen, then try again.");

// Keeps the first complete picture a stream delivers, or the first made from a given time on.
class StillOutput final : public StreamOutput {
public:
    void screenFrame(const CapturedFrame& frame) override {
        if (frame.status != FrameStatus::complete || frame.image.isNull()) return;
        std::lock_guard lock(mutex_);
        if (from_ && frame.time < *from_) return;
        if (image_.isNull()) image_ = frame.image, time_ = frame.time;
        done_.notify_all();
    }
    // Only a picture made at `time` or later will do.
    void freshFrom(HostTime time) {
        std::lock_guard lock(mutex_);
        from_ = time;
        if (!image_.isNull() && time_ < time) image_ = ImageBuffer();
    }
    void audio(StreamOutputType, const AudioSamples&) override {}
    void streamFailed(std::exception_ptr error) override {
        std::lock_guard lock(mutex_);
        if (!error_) error_ = error;
        done_.notify_all();
    }
    // The picture, the stream's failure, or the no-picture error after the timeout.
    ImageBuffer wait(std::chrono::seconds timeout) {
        std::unique_lock lock(mutex_);
        done_.wait_for(lock, timeout, [&] { return !image_.isNull() || error_; });
        if (!image_.isNull()) return image_;
        if (error_) std::rethrow_exception(error_);
        throw VelmoError(kNoStill);
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    ImageBuffer image_;
    HostTime time_ = 0;
    std::optional<HostTime> from_;
    std::exception_ptr error_;
};

// Application names in Unicode scalar order, not localised and case-sensitive.
bool nameBefore(const std::string& a, const std::string& b) {
    return a < b && !text::canonicallyEqual(a, b);
}

} // namespace

Task<std::vector<WindowInfo>> Recorder::windows() {
    auto load = OnWorker(services_.loop, [&screen = services_.screen] { return screen.content(); });
    auto content = co_await load;
    auto own = static_cast<std::int64_t>(::getpid());
    std::vector<WindowInfo> kept;
    for (auto& w : content.windows) {
        if (w.layer != 0) continue;
        if (w.frame.size.width < 120 || w.frame.size.height < 80) continue;
        if (w.appID.empty() && w.pid == 0) continue; // no owning application
        if (w.pid == own) continue;
        if (w.appName.empty()) continue;
        kept.push_back(std::move(w));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const WindowInfo& a, const WindowInfo& b) {
        return nameBefore(a.appName, b.appName);
    });
    co_return kept;
}

Task<std::vector<Recorder::AppEntry>> Recorder::appsWithWindows() {
    std::vector<WindowInfo> listed;
    try {
        auto listing = windows();
        listed = co_await listing;
    } catch (const std::exception&) {
        // Without a display there is nothing to hide.
    }
    std::vector<AppEntry> apps;
    std::set<std::string> taken;
    for (const auto& w : listed)
        if (!w.appID.empty() && taken.insert(w.appID).second) apps.push_back({w.appID, w.appName});
    co_return apps;
}

Task<void> Recorder::windowsHidden() {
    if (!services_.windowsGone) co_return;
    auto gone = OnWorker(services_.loop, [windowsGone = services_.windowsGone] { windowsGone(); });
    co_await gone;
}

StreamConfig Recorder::stillConfig(const Target& target, bool full) {
    StreamConfig config;
    double ratio = target.frame.size.height / std::max(target.frame.size.width, 1.0);
    config.width = full ? static_cast<int>(target.frame.size.width * target.screen.scale) : 840;
    config.height = std::max(2, static_cast<int>(ratio * config.width));
    config.showsCursor = false;
    config.sourceRect = target.sourceRect;
    config.frameRate = 30;
    return config;
}

Task<ImageBuffer> Recorder::capture(RecordOptions::Source source, bool full) {
    auto load = OnWorker(services_.loop, [&screen = services_.screen] { return screen.content(); });
    auto content = co_await load;
    if (source.kind == RecordOptions::Source::Kind::display &&
        std::none_of(content.displays.begin(), content.displays.end(),
                     [&](const Display& d) { return d.id == source.id; }))
        throw VelmoError("Couldn't find that display.");
    // The desktop's dialog is for recordings and screenshots, never for the sheet's preview.
    if (!full && source.kind == RecordOptions::Source::Kind::window &&
        services_.screen.desktopChoosesWindows())
        throw VelmoError("The desktop shows its windows when the recording starts.");
    if (!full && services_.screen.screenAccess() == ScreenAccess::asks)
        throw VelmoError("The desktop asks before it shares the screen.");
    auto resolving = resolveChosen(source, std::move(content));
    Target target = co_await resolving;

    auto stream = services_.screen.makeStream(target.filter, stillConfig(target, full));
    // Where the capture shows our windows, a full still waits for a picture the desktop made once
    // they were gone, as a recording's first picture does.
    std::function<std::optional<HostTime>()> windowsGone;
    if (full && !services_.screen.canExcludeApplications() &&
        source.kind != RecordOptions::Source::Kind::window)
        windowsGone = services_.windowsGone;
    auto still = OnWorker(services_.loop, [stream = std::move(stream),
                                           windowsGone = std::move(windowsGone)]() mutable {
        StillOutput out;
        stream->addOutput(&out, StreamOutputType::screen);
        stream->start();
        ImageBuffer image;
        std::exception_ptr error;
        try {
            if (windowsGone) {
                if (auto gone = windowsGone()) out.freshFrom(*gone);
                stream->refresh(); // a still screen sends no new picture by itself
            }
            image = out.wait(std::chrono::seconds(5));
        } catch (...) {
            error = std::current_exception();
        }
        stream->stop();
        if (error) std::rethrow_exception(error);
        return image;
    });
    co_return co_await still;
}

Task<std::unique_ptr<ScreenWatch>>
Recorder::watch(RecordOptions::Source source, bool full,
                std::function<void(const ImageBuffer&)> onPicture) {
    // Elsewhere the picture would show our own windows, or the desktop would ask again.
    if (!services_.screen.canExcludeApplications() ||
        services_.screen.screenAccess() != ScreenAccess::direct ||
        (source.kind == RecordOptions::Source::Kind::window &&
         services_.screen.desktopChoosesWindows()))
        co_return nullptr;
    auto load = OnWorker(services_.loop, [&screen = services_.screen] { return screen.content(); });
    auto content = co_await load;
    Target target = resolve(source, content);
    co_return std::make_unique<ScreenWatch>(
        services_.loop, services_.screen.makeStream(target.filter, stillConfig(target, full)),
        std::move(onPicture));
}

Task<Recorder::Screenshot> Recorder::screenshot(RecordOptions::Source source) {
    Screenshot shot;
    if (source.kind == RecordOptions::Source::Kind::display) {
        auto load =
            OnWorker(services_.loop, [&screen = services_.screen] { return screen.content(); });
        auto content = co_await load;
        for (const auto& d : content.displays)
            if (d.id == source.id) {
                shot.insets = insets(d);
                break;
            }
    }
    auto still = capture(source, true);
    shot.image = co_await still;
    co_return shot;
}

} // namespace velmo
