/*
 * Splits a range of work between the calling thread and a fixed set of workers fed from one queue.
 * forRanges() queues every part but the first, runs that one itself and waits for the rest. Nested
 * calls run serially, because workers waiting for queued parts could leave no thread free to run
 * them.
 */
#include "render/scene/render_context.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace velmo {

namespace {
// Set on the workers and inside OnThisThread: kernels called there run serially.
thread_local bool insideWorker = false;
} // namespace

RenderContext::OnThisThread::OnThisThread() : before_(insideWorker) {
    insideWorker = true;
}

RenderContext::OnThisThread::~OnThisThread() {
    insideWorker = before_;
}

RenderContext& RenderContext::shared() {
    static RenderContext context(
        static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    return context;
}

RenderContext::RenderContext(int threads) : limit_(std::max(1, threads)) {
    // Starts at 1 because the caller does a part too: a limit of 8 makes 7 workers.
    for (int i = 1; i < limit_; ++i)
        workers_.emplace_back([this] { work(); });
}

RenderContext::~RenderContext() {
    {
        // Under the mutex, so a worker about to sleep cannot miss the change and the wake-up.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& w : workers_)
        w.join();
}

const QColorSpace& RenderContext::colorSpace() {
    static const QColorSpace space(QColorSpace::SRgb);
    return space;
}

int RenderContext::threads() const {
    std::lock_guard lock(mutex_);
    return limit_;
}

void RenderContext::setThreads(int n) {
    std::lock_guard lock(mutex_);
    limit_ = std::clamp(n, 1, static_cast<int>(workers_.size()) + 1);
}

void RenderContext::work() {
    insideWorker = true;
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            // Tests the queue, not stop_, so tasks already queued still run during shutdown.
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

void RenderContext::forRanges(int count, const std::function<void(int, int)>& fn) {
    if (count <= 0) return;
    // Aims for at least 8 items a part: a count of 20 gives at most 2 parts, 15 runs serially.
    const int parts = insideWorker ? 1 : std::min(threads(), std::max(1, count / 8));
    if (parts <= 1) {
        fn(0, count);
        return;
    }
    // Lives on this stack and is used by the queued tasks, so the function must not leave before
    // left reaches 0.
    struct Join {
        std::mutex mutex;
        std::condition_variable done;
        int left = 0;
        std::exception_ptr error;
    } join;
    join.left = parts - 1;
    auto chunk = [&](int i) {
        // Neighbouring parts share a bound, leaving no gap: 100 in 3 parts gives 0–33, 33–66 and
        // 66–100.
        const int begin = static_cast<int>(static_cast<long long>(count) * i / parts);
        const int end = static_cast<int>(static_cast<long long>(count) * (i + 1) / parts);
        fn(begin, end);
    };
    {
        std::lock_guard lock(mutex_);
        for (int i = 1; i < parts; ++i)
            queue_.emplace_back([&join, &chunk, i] {
                std::exception_ptr error;
                try {
                    chunk(i);
                } catch (...) {
                    error = std::current_exception();
                }
                std::lock_guard l(join.mutex);
                if (error && !join.error) join.error = error;
                // Notified with the mutex held; otherwise the waiter could return and destroy join
                // before the call.
                if (--join.left == 0) join.done.notify_one();
            });
    }
    wake_.notify_all();
    std::exception_ptr mine;
    try {
        chunk(0);
    } catch (...) {
        mine = std::current_exception();
    }
    std::unique_lock l(join.mutex);
    join.done.wait(l, [&] { return join.left == 0; });
    // The caller's own exception wins over the first one kept from a worker.
    if (mine) std::rethrow_exception(mine);
    if (join.error) std::rethrow_exception(join.error);
}

} // namespace velmo
