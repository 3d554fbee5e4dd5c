#include "capture/input_monitor.h"

#include "platform/media/opaque_copy.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>
#include <utility>

namespace velmo::setup {

void MicLevel::publish(double v) {
    value_ = v;
    if (onChange) onChange(v);
}

namespace {

// `image` made just large enough to cover width × height, its shape kept; as it is when it is
// that small already or no box is known.
ImageBuffer covering(const ImageBuffer& image, int width, int height) {
    if (image.isNull() || width <= 0 || height <= 0) return image;
    const double scale = std::max(double(width) / image.width(), double(height) / image.height());
    if (scale >= 1) return image;
    const int w = std::max(1, int(std::ceil(image.width() * scale)));
    const int h = std::max(1, int(std::ceil(image.height() * scale)));
    return copyOpaque(image.data(), image.width(), image.height(), image.stride(), w, h);
}

} // namespace

// The devices of one configure(): opened on a worker, closed on a worker.
struct InputMonitor::Running final : CameraOutput {
    // Asks the main thread to take the newest picture; set before the camera opens.
    std::function<void()> announce;

    std::mutex mutex; // guards the fields below
    std::shared_ptr<SoundMeter> meter;
    std::unique_ptr<CameraSession> camera;
    bool closed = false;
    int boxWidth = 0, boxHeight = 0;
    ImageBuffer newest;     // waiting for the main thread
    bool announced = false; // a hand-over is posted and has not run yet

    // Keeps what the opening worker made, or closes it when stop() came first.
    void adopt(std::unique_ptr<SoundMeter> m, std::unique_ptr<CameraSession> c) {
        {
            std::lock_guard lock(mutex);
            if (!closed) {
                meter = std::move(m);
                camera = std::move(c);
                return;
            }
        }
        if (c) c->stop();
    }
    void close() {
        std::unique_ptr<CameraSession> c;
        std::shared_ptr<SoundMeter> m;
        {
            std::lock_guard lock(mutex);
            closed = true;
            c = std::move(camera);
            m = std::move(meter);
        }
        if (c) c->stop();
    }
    std::shared_ptr<SoundMeter> currentMeter() {
        std::lock_guard lock(mutex);
        return meter;
    }
    bool hasCamera() {
        std::lock_guard lock(mutex);
        return camera != nullptr;
    }

    // Stops pictures reaching the loop before the devices finish closing on their worker, so no
    // post can reach a loop that is gone by then.
    void mute() {
        std::lock_guard lock(mutex);
        closed = true;
    }
    void cameraFrame(const CameraFrame& frame) override {
        int width, height;
        {
            std::lock_guard lock(mutex);
            if (closed) return;
            width = boxWidth;
            height = boxHeight;
        }
        // Scaled here, so the main thread only ever holds a picture of the box's size.
        ImageBuffer image = covering(frame.image, width, height);
        std::lock_guard lock(mutex);
        if (closed) return;
        newest = std::move(image);
        if (!std::exchange(announced, true)) announce();
    }
    // The newest picture, on the main thread; the next one is announced again.
    ImageBuffer take() {
        std::lock_guard lock(mutex);
        announced = false;
        return std::exchange(newest, ImageBuffer());
    }
    void setBox(int width, int height) {
        std::lock_guard lock(mutex);
        boxWidth = width;
        boxHeight = height;
    }
    void cameraSound(const AudioSamples&) override {}
};

InputMonitor::InputMonitor(Services services) : services_(std::move(services)) {}

InputMonitor::~InputMonitor() {
    *alive_ = false;
    // Going away announces nothing: the observers may be gone already.
    level_.onChange = nullptr;
    onCameraRunningChange = nullptr;
    stop();
}

double InputMonitor::fill(double decibels) {
    return std::clamp((decibels + 50) / 50, 0.0, 1.0);
}

void InputMonitor::configure(const std::optional<std::string>& micID, bool mic,
                             const std::optional<std::string>& cameraID, bool camera) {
    stop();
    auto allowed = [&](bool video) { return !services_.allowed || services_.allowed(video); };
    bool watchMic = mic && allowed(false);
    bool watchCamera = camera && allowed(true);
    if (!watchMic && !watchCamera) return;

    auto running = std::make_shared<Running>();
    auto generation = generation_;
    auto alive = alive_;
    auto& loop = services_.loop;
    // Device threads post through a poster: the loop may be gone by the time they finish.
    auto post = loop.poster();
    running->setBox(previewWidth_, previewHeight_);
    std::weak_ptr<Running> weak = running;
    running->announce = [post, alive, this, generation, weak] {
        post([alive, this, generation, weak] {
            auto devices = weak.lock();
            if (!devices || !*alive || generation != generation_) return;
            auto image = devices->take();
            if (image.isNull()) return;
            preview_ = std::move(image);
            if (onPreview) onPreview();
        });
    };
    running_ = running;
    // Opening devices can take a while; the sheet stays responsive meanwhile.
    std::thread([post, &meters = services_.meters, &cameras = services_.cameras, alive, this,
                 generation, running, micID, cameraID, watchMic, watchCamera,
                 hold = loop.expectPost()] {
        std::unique_ptr<SoundMeter> meter;
        std::unique_ptr<CameraSession> session;
        if (watchMic) meter = meters.openMeter(micID);
        if (watchCamera) {
            try {
                CameraSettings settings;
                settings.deviceID = cameraID;
                settings.width = 1280;
                settings.height = 720;
                session = cameras.open(settings, running.get());
            } catch (const std::exception&) {
                // A missing or busy camera is simply not shown.
            }
        }
        running->adopt(std::move(meter), std::move(session));
        post([alive, this, generation, running] {
            if (!*alive || generation != generation_) return;
            if (running->hasCamera()) setCameraRunning(true);
        });
    }).detach();
    if (watchMic) {
        timer_ = services_.loop.repeating(0.1, 0.01, [alive, this] {
            if (*alive) sampleLevel();
        });
    }
}

void InputMonitor::setPreviewSize(int width, int height) {
    previewWidth_ = width;
    previewHeight_ = height;
    if (running_) running_->setBox(width, height);
}

void InputMonitor::stop() {
    timer_.reset();
    ++generation_;
    if (auto running = std::exchange(running_, nullptr)) {
        running->mute();
        // Closing waits for the devices' threads, so it happens on a worker; devices that an
        // opening still in progress makes are closed by that opening.
        std::thread([running] { running->close(); }).detach();
    }
    preview_ = {};
    level_.publish(0);
    setCameraRunning(false);
}

void InputMonitor::setCameraRunning(bool running) {
    cameraRunning_ = running;
    if (onCameraRunningChange) onCameraRunningChange();
}

void InputMonitor::sampleLevel() {
    auto running = running_;
    double value = 0;
    if (auto meter = running ? running->currentMeter() : nullptr)
        value = fill(meter->averagePowerDb());
    if (std::abs(value - level_.value()) >= 0.02) level_.publish(value);
}

} // namespace velmo::setup
