/*
 * Runs a screen stream from detached worker threads and brings its newest complete frame to a
 * callback on the main loop. A frame goes into one shared slot and posts a hand-over, which
 * empties the slot when it runs. The state is shared with the workers, so it can outlive the
 * watch, and `closed` tells late frames, hand-overs and a late start to do nothing.
 */
#include "capture/screen_watch.h"

#include "platform/process/log.h"

#include <mutex>
#include <thread>
#include <utility>

namespace velmo {

struct ScreenWatch::Shared final : StreamOutput {
    std::mutex streamMutex; // held while the stream starts or stops
    std::unique_ptr<ScreenStream> stream;
    bool started = false;

    std::mutex mutex; // guards the fields below
    bool closed = false;
    ImageBuffer newest;     // waiting for the main thread
    bool announced = false; // a hand-over is posted and has not run yet
    std::function<void()> announce;

    void screenFrame(const CapturedFrame& frame) override {
        if (frame.status != FrameStatus::complete || frame.image.isNull()) return;
        std::lock_guard lock(mutex);
        if (closed) return;
        newest = frame.image;
        // Posts only when the flag goes from false to true: three frames before the main thread
        // runs make one post, which finds the third.
        if (!std::exchange(announced, true)) announce();
    }
    void audio(StreamOutputType, const AudioSamples&) override {}
    // The picture shown stays as it was.
    void streamFailed(std::exception_ptr) override {}

    ImageBuffer take() {
        std::lock_guard lock(mutex);
        // Cleared under the lock that empties the slot, so a frame arriving next posts again
        // instead of waiting unseen.
        announced = false;
        return closed ? ImageBuffer() : std::exchange(newest, ImageBuffer());
    }
};

ScreenWatch::ScreenWatch(MainLoop& loop, std::unique_ptr<ScreenStream> stream,
                         std::function<void(const ImageBuffer&)> onPicture)
    : shared_(std::make_shared<Shared>()) {
    shared_->stream = std::move(stream);
    // Weak because `announce` is stored inside Shared: a strong pointer would be a cycle that is
    // never freed.
    std::weak_ptr<Shared> weak = shared_;
    shared_->announce = [weak, post = loop.poster(), onPicture = std::move(onPicture)] {
        post([weak, onPicture] {
            auto shared = weak.lock();
            if (!shared) return;
            auto image = shared->take();
            if (!image.isNull()) onPicture(image);
        });
    };
    // Starting reads every window once: not on the main thread.
    std::thread([shared = shared_, hold = loop.expectPost()] {
        std::lock_guard lock(shared->streamMutex);
        {
            std::lock_guard state(shared->mutex);
            if (shared->closed) return;
        }
        try {
            shared->stream->addOutput(shared.get(), StreamOutputType::screen);
            shared->stream->start();
            shared->started = true;
        } catch (const std::exception& e) {
            // The picture shown stays still.
            syslog::error("area", std::string("No live picture of the screen: ") + e.what());
        }
    }).detach();
}

ScreenWatch::~ScreenWatch() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closed = true;
        shared_->newest = ImageBuffer();
    }
    std::thread([shared = std::move(shared_)] {
        // Waits for a start in progress. If this worker gets the lock first, the other one finds
        // `closed` set and never starts the stream.
        std::lock_guard lock(shared->streamMutex);
        if (shared->started) shared->stream->stop();
    }).detach();
}

} // namespace velmo
