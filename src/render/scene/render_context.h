#pragma once

// The one image-processing context of the process: the sRGB working colour space and the worker
// threads that the heavy per-pixel kernels split their rows across. Usable from any thread; the
// output of every kernel is the same whatever the thread count.

#include <QColorSpace>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmo {

class RenderContext {
public:
    // The process-wide context, created on first use with one worker per core.
    static RenderContext& shared();

    explicit RenderContext(int threads);
    ~RenderContext();
    RenderContext(const RenderContext&) = delete;
    RenderContext& operator=(const RenderContext&) = delete;

    // sRGB: the working space of every render and of every picture the renderer makes.
    static const QColorSpace& colorSpace();

    int threads() const;
    // How many threads a kernel may use (1 runs everything on the caller).
    void setThreads(int n);

    // Runs fn(begin, end) over [0, count) in contiguous chunks, on the caller and the workers,
    // and returns when all chunks are done. Calls made from a worker run serially, so kernels
    // may nest without waiting on themselves.
    void forRanges(int count, const std::function<void(int, int)>& fn);

    // While alive, kernels called on this thread run on it alone: for threads that are one of
    // several drawing whole frames side by side, where splitting each picture again only adds
    // hand-offs between threads.
    class OnThisThread {
    public:
        OnThisThread();
        ~OnThisThread();
        OnThisThread(const OnThisThread&) = delete;
        OnThisThread& operator=(const OnThisThread&) = delete;

    private:
        bool before_;
    };

private:
    void work();

    // mutex_ guards queue_, stop_ and limit_; workers_ is fixed after construction.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> workers_;
    int limit_ = 1;
    bool stop_ = false;
};

} // namespace velmo
