/*
 * Queues frames under a mutex and passes them to the handler on a second thread. hand() adds a
 * frame and lets bound() trim the queue before it wakes run(), which takes one frame at a time.
 * finish() only raises a flag, so run() empties the queue before it ends.
 */
#include "platform/x11/x11_frame_relay.h"

#include <algorithm>
#include <pthread.h>

namespace velmo::x11 {

namespace {

std::size_t bytesOf(const GrabbedFrame& f) {
    return f.image.isNull() ? 0 : std::size_t(f.image.stride()) * std::size_t(f.image.height());
}

} // namespace

FrameRelay::FrameRelay(Handler handler, std::size_t mostBytes)
    : handler_(std::move(handler)), mostBytes_(mostBytes) {}

FrameRelay::~FrameRelay() {
    finish();
}

void FrameRelay::start() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = false;
    }
    // A running thread must be finished first: assigning over a joinable std::thread terminates
    // the process.
    thread_ = std::thread([this] { run(); });
    ::pthread_setname_np(thread_.native_handle(), "velmo.relay");
}

void FrameRelay::hand(GrabbedFrame&& frame) {
    {
        std::lock_guard lock(mutex_);
        if (frame.image.isNull() && !waiting_.empty() && waiting_.back().image.isNull())
            waiting_.back() = std::move(frame);
        else
            waiting_.push_back(std::move(frame));
        bound();
    }
    wake_.notify_one();
}

void FrameRelay::bound() {
    for (;;) {
        std::size_t pictures = 0, bytes = 0;
        for (const auto& f : waiting_) {
            pictures += f.image.isNull() ? 0 : 1;
            bytes += bytesOf(f);
        }
        // With 34,000,000 bytes allowed and pictures of 8,294,400, four fit and a fifth drops the
        // oldest.
        if (pictures <= 1 || bytes <= mostBytes_) return;
        auto oldest = std::find_if(waiting_.begin(), waiting_.end(),
                                   [](const GrabbedFrame& f) { return !f.image.isNull(); });
        // Always found, as at least two pictures wait here. Its rectangles are merged before the
        // erase, which may invalidate `next`.
        auto next = std::find_if(oldest + 1, waiting_.end(),
                                 [](const GrabbedFrame& f) { return !f.image.isNull(); });
        next->changed.insert(next->changed.end(), oldest->changed.begin(), oldest->changed.end());
        waiting_.erase(oldest);
        ++dropped_;
    }
}

void FrameRelay::run() {
    for (;;) {
        GrabbedFrame frame;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return finishing_ || !waiting_.empty(); });
            if (waiting_.empty()) return; // finishing with everything handed on
            frame = std::move(waiting_.front());
            waiting_.pop_front();
        }
        // Called without the lock, so hand() never waits for the handler.
        handler_(std::move(frame));
    }
}

void FrameRelay::finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::size_t FrameRelay::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

} // namespace velmo::x11
