// Preparing a recording: permissions, the capture target, the take folder, the writer, the
// stream and the first picture.

#include "capture/recorder.h"
#include "capture/recorder_session.h"
#include "model/json.h"
#include "model/take_files.h"
#include "model/user_message.h"
#include "platform/files/free_space.h"
#include "platform/process/log.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <unistd.h>

namespace velmo {
namespace {

constexpr const char* kMicAccess = textKey("Microphone access is off. Allow Brisora Recorder in "
                                           "your desktop's settings, or turn the mic off.");
constexpr const char* kCameraAccess = textKey("Camera access is off. Allow Brisora Recorder in "
                                              "your desktop's settings, or turn the camera off.");
constexpr const char* kNoRoom = textKey("There isn't enough free disk space to start a recording. "
                                        "Free some space, then try again.");
constexpr const char* kNoPicture =
    textKey("The desktop didn't deliver any picture of the screen. Check that Brisora Recorder "
            "may capture the screen, then try again.");
constexpr const char* kTooBusy =
    textKey("The screen capture is running but delivered no picture in time. The computer may be "
            "too busy: close some programs, then try again.");
constexpr const char* kCaptureStopped =
    textKey("The screen capture stopped before it delivered a picture. Try again.");

// How long a stream may take to its first picture: one still being set up by the desktop, and
// one that reads the screen, on a machine so busy that its capture thread rarely runs.
constexpr double kConnectWait = 10;
constexpr double kReadingWait = 60;

// The take file holds what the checkpoint holds and the first edit: twice the checkpoint and a
// fixed floor leave room for it, and for a checkpoint replaced meanwhile.
std::int64_t roomForTakeFile(std::size_t checkpointBytes) {
    return 2 * std::int64_t(checkpointBytes) + (1 << 20);
}

int evenPixels(double points, double scale) {
    return static_cast<int>(points * scale) & ~1;
}

// Our own sentence for a failure; a device layer's own words never reach the user.
std::string describe(std::exception_ptr e) {
    return userMessage(e, localized("Unknown error."));
}

// The microphone a take records: the chosen one, or the default input when none was chosen. A
// chosen one that is not connected is never replaced by another input: it stands in by its id,
// `missing`, and is recorded once it is there.
struct Microphone {
    std::optional<AudioDevice> device;
    bool missing = false;
};
Microphone findMicrophone(AudioSources& audio, const std::optional<std::string>& id) {
    if (!id || id->empty()) return {audio.defaultInput(), false};
    for (const auto& d : audio.inputs())
        if (d.id == *id) return {d, false};
    return {AudioDevice{*id, *id, 1}, true};
}

bool contains(const Rect& r, Point p) {
    return p.x >= r.origin.x && p.x < r.origin.x + r.size.width && p.y >= r.origin.y &&
           p.y < r.origin.y + r.size.height;
}

bool onDisplay(const RecordOptions::Source& source) {
    using Kind = RecordOptions::Source::Kind;
    return source.kind == Kind::display || source.kind == Kind::area;
}

// Whether an area, in a display's points, lies whole on a display of `size`.
bool fits(const Rect& area, Size size) {
    return area.origin.x >= 0 && area.origin.y >= 0 &&
           area.origin.x + area.size.width <= size.width &&
           area.origin.y + area.size.height <= size.height;
}

} // namespace

Recorder::AreaDisplayGone::AreaDisplayGone()
    : VelmoError("The display of that area is gone, and the area doesn't fit on the main "
                 "display. Choose what to record.") {}

Recorder::Target Recorder::resolve(const RecordOptions::Source& source,
                                   const ShareableContent& content) const {
    using Kind = RecordOptions::Source::Kind;
    std::vector<std::int64_t> own;
    for (const auto& app : content.applications)
        if (app.pid == static_cast<std::int64_t>(::getpid())) own.push_back(app.pid);
    if (source.kind == Kind::camera) throw VelmoError("The camera has no screen to capture.");
    if (source.kind == Kind::window) {
        auto w = std::find_if(content.windows.begin(), content.windows.end(),
                              [&](const WindowInfo& x) { return x.id == source.id; });
        if (w == content.windows.end())
            throw VelmoError("That window is no longer open. Choose another one.");
        if (content.displays.empty()) throw VelmoError("Couldn't find that display.");
        Point centre{w->frame.origin.x + w->frame.size.width / 2,
                     w->frame.origin.y + w->frame.size.height / 2};
        auto screen = std::find_if(content.displays.begin(), content.displays.end(),
                                   [&](const Display& d) { return contains(d.frame, centre); });
        Target t;
        t.filter = {CaptureFilter::Kind::window, w->id, {}, {}};
        t.frame = w->frame;
        t.screen = screen != content.displays.end() ? *screen : content.displays.front();
        return t;
    }
    auto d = std::find_if(content.displays.begin(), content.displays.end(),
                          [&](const Display& x) { return x.id == source.id; });
    if (d == content.displays.end()) throw VelmoError("Couldn't find that display.");
    auto hidden = hiddenApps(services_.settings);
    // This process is left out even before it shows a window: its panels come later.
    std::vector<std::int64_t> excluded = own;
    if (own.empty()) excluded.push_back(static_cast<std::int64_t>(::getpid()));
    for (const auto& app : content.applications)
        if (hidden.count(app.appID)) excluded.push_back(app.pid);
    Target t;
    // By identifier too, so a hidden application's windows opened later stay out.
    t.filter = {CaptureFilter::Kind::display, d->id, excluded, {hidden.begin(), hidden.end()}};
    t.screen = *d;
    if (source.kind == Kind::display) {
        t.frame = d->frame;
        return t;
    }
    // Clip the area to the display, then widen it to whole points.
    const Rect& a = source.rect;
    if (const auto problem = source.problem()) throw VelmoError(*problem);
    double x0 = std::max(a.origin.x, 0.0), y0 = std::max(a.origin.y, 0.0);
    double x1 = std::min(a.origin.x + a.size.width, d->frame.size.width);
    double y1 = std::min(a.origin.y + a.size.height, d->frame.size.height);
    if (!(x1 > x0 && y1 > y0)) throw VelmoError("That area is too small. Choose a larger area.");
    Rect r{{std::floor(x0), std::floor(y0)},
           {std::ceil(x1) - std::floor(x0), std::ceil(y1) - std::floor(y0)}};
    if (r.size.width < 40 || r.size.height < 40)
        throw VelmoError("That area is too small. Choose a larger area.");
    t.frame = {{d->frame.origin.x + r.origin.x, d->frame.origin.y + r.origin.y}, r.size};
    t.sourceRect = r;
    return t;
}

Task<Recorder::Target> Recorder::resolveChosen(RecordOptions::Source source,
                                               ShareableContent content) {
    std::shared_ptr<DesktopChoice> chosen;
    if (source.kind == RecordOptions::Source::Kind::window &&
        services_.screen.desktopChoosesWindows()) {
        syslog::info("record", "asking the desktop for a window");
        auto choose = OnWorker(services_.loop,
                               [&screen = services_.screen] { return screen.chooseWindow(); });
        auto choice = co_await choose;
        source.id = choice.window.id;
        content.windows.push_back(std::move(choice.window));
        chosen = std::move(choice.choice);
    }
    Target target = resolve(source, content);
    // Held until the stream lets go; dropped with the target when setting up fails.
    target.filter.chosen = std::move(chosen);
    co_return target;
}

std::optional<std::int64_t> Recorder::freeSpace(const std::filesystem::path& folder) const {
    return services_.freeSpace ? services_.freeSpace(folder) : availableBytes(folder);
}

void Recorder::createFolder(Session& s) {
    s.folder = services_.newFolder ? services_.newFolder(services_.library)
                                   : Project::newFolder(services_.library);
    // The take's one open by path, checked to be ours: another user who can write the library
    // could swap the path for a link or a folder of theirs. Every file after is made through it.
    s.take = FolderHandle::openOwn(*s.folder);
    // Recovery, in this process or another, leaves a locked folder alone.
    s.lock = std::make_unique<TakeLock>(s.take);
}

Task<void> Recorder::setUp(std::shared_ptr<Session> s, RecordOptions options) {
    syslog::info("record", "checking mic/camera access");
    auto allowed = [&](bool video) { return !services_.allowed || services_.allowed(video); };
    if (options.mic && !allowed(false)) throw VelmoError(kMicAccess);
    bool cameraSource = options.source.kind == RecordOptions::Source::Kind::camera;
    if ((options.camera || cameraSource) && !allowed(true)) throw VelmoError(kCameraAccess);
    checkCancelled(*s);
    if (cameraSource) {
        auto setUpCameraOnlyTask = setUpCameraOnly(s, options);
        co_await setUpCameraOnlyTask;
        co_return;
    }

    syslog::info("record", "loading shareable content");
    auto load = OnWorker(services_.loop, [&screen = services_.screen] { return screen.content(); });
    auto content = co_await load;
    checkCancelled(*s);
    if (s->primaryIfMissing && onDisplay(options.source) && !content.displays.empty() &&
        std::none_of(content.displays.begin(), content.displays.end(),
                     [&](const Display& d) { return d.id == options.source.id; })) {
        // The desktop lists the primary display first.
        const Display& primary = content.displays.front();
        if (options.source.kind == RecordOptions::Source::Kind::area &&
            !fits(options.source.rect, primary.frame.size))
            throw AreaDisplayGone();
        syslog::info("record", "the display asked for is gone: recording the primary display");
        options.source.id = primary.id;
    }
    auto resolving = resolveChosen(options.source, std::move(content));
    Target target = co_await resolving;
    checkCancelled(*s);

    StreamConfig config;
    config.width = evenPixels(target.frame.size.width, target.screen.scale);
    config.height = evenPixels(target.frame.size.height, target.screen.scale);
    config.sourceRect = target.sourceRect;
    auto fps = services_.settings.get("velmo.captureFPS");
    int rate = fps && fps->is_number_integer()
                   ? static_cast<int>(std::clamp<std::int64_t>(fps->get<std::int64_t>(), 1, 240))
                   : 60;
    config.frameRate = rate;
    config.capturesAudio = options.systemAudio;

    auto [micDevice, micMissing] = findMicrophone(services_.audio, options.micID);
    if (options.mic) {
        if (!micDevice) throw VelmoError("No microphone found. Connect one, or turn the mic off.");
        if (micMissing) syslog::info("record", "the chosen microphone isn't connected");
        config.captureMicrophone = true;
        config.microphoneID = micDevice->id;
    }
    pixelSize_ = {static_cast<double>(config.width), static_cast<double>(config.height)};

    CaptureSink::Config sinkConfig;
    sinkConfig.pixelSize = pixelSize_;
    sinkConfig.pointSize = target.frame.size;
    sinkConfig.system = options.systemAudio;
    sinkConfig.mic = options.mic;
    sinkConfig.micChannels = micDevice ? micDevice->channels : 1;
    sinkConfig.micChannel = options.micChannel.value_or(MicChannel::asRecorded);
    sinkConfig.frameRate = rate;
    // A recording that can't keep its reserve free would stop at once: nothing is created.
    s->reserve = CaptureSink::reserveBytes(sinkConfig);
    if (auto free = freeSpace(services_.library); free && *free < s->reserve)
        throw VelmoError(kNoRoom);

    // The folder is this session's from the moment it exists, so a failure removes it.
    createFolder(*s);
    s->progress = std::make_shared<SerialQueue>("velmo.progress");
    s->room = std::make_shared<DiskReserve>(s->take, kSpaceReserveFile);
    // Room for the movie's end too: a disk filled by another program at once still takes what the
    // encoder held.
    const std::int64_t tail = CaptureSink::tailBytes(sinkConfig);
    s->progress->async([room = s->room, tail] { room->keepAtLeast(tail + roomForTakeFile(0)); });
    s->checkpoints = std::make_unique<ProgressCheckpoints>(
        s->take, "progress.json", s->progress, [room = s->room, tail](std::size_t bytes) {
            room->keepAtLeast(tail + roomForTakeFile(bytes));
        });
    sinkConfig.makeRoom = [room = std::weak_ptr<DiskReserve>(s->room)] {
        auto held = room.lock();
        if (!held || held->held() == 0) return false;
        held->release();
        return true;
    };
    sinkConfig.file = "screen.mov";
    sinkConfig.folder = s->take;
    auto sink = std::make_shared<CaptureSink>(sinkConfig, services_.clock);
    std::weak_ptr<CaptureSink> weakSink = sink;
    sink->onError = [&loop = services_.loop, alive = std::weak_ptr<bool>(alive_), this,
                     weakSink](std::exception_ptr error) {
        loop.post([alive, this, weakSink, error] {
            auto reporting = weakSink.lock();
            // An error of a writer that is no longer the recorder's is ignored.
            if (alive.expired() || !reporting || !session_ || session_->sink != reporting) return;
            fail(error);
        });
    };
    s->sink = sink;

    auto stream = services_.screen.makeStream(target.filter, config);
    stream->addOutput(sink.get(), StreamOutputType::screen);
    if (options.systemAudio) stream->addOutput(sink.get(), StreamOutputType::systemAudio);
    if (options.mic) stream->addOutput(sink.get(), StreamOutputType::microphone);
    s->stream = std::move(stream);
    s->screen = target.screen;
    s->frame = target.frame;
    s->isArea = target.sourceRect.has_value();
    if (options.mic) s->micName = micDevice->name;

    audioTracks_.clear();
    if (options.systemAudio) audioTracks_.push_back("system");
    if (options.mic) audioTracks_.push_back("mic");
    options_ = options;
    osInsets_ = options.source.kind == RecordOptions::Source::Kind::display
                    ? target.screen.systemInsets
                    : std::nullopt;
    cursor_.clear();
    clicks_.clear();
    keystrokes_.clear();
    shapes_.clear();
    shapeKeys_.clear();
    lastShape_.reset();
    clock_.publish(0);

    syslog::info("record",
                 fmt::format("starting capture {:f}x{:f}", static_cast<double>(config.width),
                             static_cast<double>(config.height)));
    auto start = OnWorker(services_.loop, [st = s->stream.get()] { st->start(); });
    co_await start;
    checkCancelled(*s);

    auto picture = waitForPicture(s);
    co_await picture;
    auto sound = waitForSound(s, [&sink] { return sink->soundStarted(); });
    co_await sound;

    if (options.camera) {
        std::exception_ptr problem;
        try {
            if (!services_.makeCamera) throw VelmoError("No camera found.");
            s->camera = services_.makeCamera(
                {"camera.mov", options.cameraID, std::nullopt, MicChannel::asRecorded, s->take});
            auto camera = waitUntil(s, 50, [&s] { return s->camera->hasPicture(); });
            if (!co_await camera) throw VelmoError("The camera didn't deliver any picture.");
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            problem = std::current_exception();
        }
        if (problem)
            throw VelmoError(
                "The camera couldn't start: %1 Turn the camera off or choose another one.",
                {describe(problem)});
    }
    syslog::info("record", "ready");
}

Task<bool> Recorder::waitUntil(std::shared_ptr<Session> s, int steps, std::function<bool()> done) {
    for (int i = 0; i < steps && !done(); ++i) {
        Sleep pause(services_.loop, 0.1);
        co_await pause;
        checkCancelled(*s);
    }
    co_return done();
}

Task<void> Recorder::waitForPicture(std::shared_ptr<Session> s) {
    // Counted on the clock, not in steps: a busy machine wakes late.
    const HostTime from = services_.clock.now();
    for (;;) {
        if (s->sink->frames() >= 1) co_return;
        const auto progress = s->stream->progress();
        if (progress == StreamProgress::stopped) throw VelmoError(kCaptureStopped);
        const bool reading = progress == StreamProgress::reading;
        if (toSeconds(services_.clock.now() - from) >= (reading ? kReadingWait : kConnectWait)) {
            syslog::info("record", reading ? "no picture from a running capture"
                                           : "the capture never got to reading the screen");
            // A desktop that never starts sending has most likely not been allowed to.
            throw VelmoError(reading ? kTooBusy : kNoPicture);
        }
        Sleep pause(services_.loop, 0.1);
        co_await pause;
        checkCancelled(*s);
    }
}

// The take's sound starts with its picture: a source that held sound ready when the capture came
// hands on only what it makes after that, and a microphone's first sound may reach a new reader
// only a second later, so recording waits for it, a moment at most. Sound that never comes is no
// reason not to record.
Task<void> Recorder::waitForSound(std::shared_ptr<Session> s, std::function<bool()> started) {
    auto wait = waitUntil(std::move(s), 30, std::move(started));
    co_await wait;
}

Task<void> Recorder::setUpCameraOnly(std::shared_ptr<Session> s, const RecordOptions& options) {
    createFolder(*s);
    std::exception_ptr problem;
    try {
        if (!services_.makeCamera) throw VelmoError("No camera found.");
        std::optional<std::string> mic;
        if (options.mic) {
            mic = options.micID.value_or("");
            // For the notice when it goes away; the camera's session finds the same device.
            if (auto device = findMicrophone(services_.audio, options.micID).device)
                s->micName = device->name;
        }
        s->camera =
            services_.makeCamera({"screen.mov", options.cameraID, mic,
                                  options.micChannel.value_or(MicChannel::asRecorded), s->take});
        auto picture = waitUntil(s, 50, [&s] { return s->camera->hasPicture(); });
        if (!co_await picture) throw VelmoError("The camera didn't deliver any picture.");
        auto sound = waitForSound(s, [&s] { return s->camera->soundStarted(); });
        co_await sound;
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        problem = std::current_exception();
    }
    if (problem)
        throw VelmoError("The camera couldn't start: %1 Choose another one.", {describe(problem)});
    options_ = options;
    audioTracks_.clear();
    if (options.mic) audioTracks_.push_back("mic");
    clock_.publish(0);
    osInsets_.reset();
}

} // namespace velmo
