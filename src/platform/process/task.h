#pragma once

// Asynchronous operations of the main thread as C++ coroutines. A Task starts when it is
// awaited (or handed to spawn()) and resumes its awaiter when it ends. Tasks suspend on the
// main loop (sleep, a worker's result, a Signal) and always resume on the main thread, so
// operations interleave only at their co_await points.
//
// Name what is awaited (`auto t = f(x); co_await t;`, `Sleep nap(loop, 1); co_await nap;`):
// GCC 12 destroys some temporaries of a co_await expression twice.

#include "platform/process/main_loop.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace velmo {

template <class T = void> class [[nodiscard]] Task;

namespace detail {

struct PromiseBase {
    std::coroutine_handle<> continuation = std::noop_coroutine();
    std::exception_ptr error;

    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            return h.promise().continuation;
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() { error = std::current_exception(); }
};

template <class T> struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object();
    template <class U> void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
};

template <> struct Promise<void> : PromiseBase {
    Task<void> get_return_object();
    void return_void() {}
};

} // namespace detail

template <class T> class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    explicit Task(Handle h) : handle_(h) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiter) noexcept {
        handle_.promise().continuation = awaiter;
        return handle_;
    }
    T await_resume() {
        auto& p = handle_.promise();
        if (p.error) std::rethrow_exception(p.error);
        if constexpr (!std::is_void_v<T>) return std::move(*p.value);
    }

private:
    Handle handle_;
};

namespace detail {
template <class T> Task<T> Promise<T>::get_return_object() {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

// A coroutine that starts at once and frees itself when it ends.
struct Detached {
    struct promise_type {
        Detached get_return_object() { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
};
} // namespace detail

// Runs a task to its end without an awaiter; done receives its failure, or nothing.
inline detail::Detached spawn(Task<void> task,
                              std::function<void(std::exception_ptr)> done = nullptr) {
    std::exception_ptr error;
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    if (done) done(error);
}

// Suspends for the given seconds on the loop's timer.
class Sleep {
public:
    Sleep(MainLoop& loop, double seconds) : loop_(loop), seconds_(seconds) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        timer_ = loop_.once(seconds_, [h] { h.resume(); });
    }
    void await_resume() { timer_.reset(); }

private:
    MainLoop& loop_;
    double seconds_;
    std::unique_ptr<Timer> timer_;
};

// Runs work on a thread of its own and resumes on the main thread with its result (or its
// exception). Used for blocking calls (stopping a stream, finishing a movie, file writes).
template <class F> class OnWorker {
public:
    using Result = std::invoke_result_t<F>;
    OnWorker(MainLoop& loop, F work) : loop_(loop), work_(std::move(work)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        // Resumes through a poster, not the loop: the loop may be gone when the work ends.
        std::thread([this, h, post = loop_.poster(), hold = loop_.expectPost()] {
            try {
                if constexpr (std::is_void_v<Result>)
                    work_();
                else
                    result_.emplace(work_());
            } catch (...) {
                error_ = std::current_exception();
            }
            post([h] { h.resume(); });
        }).detach();
    }
    Result await_resume() {
        if (error_) std::rethrow_exception(error_);
        if constexpr (!std::is_void_v<Result>) return std::move(*result_);
    }

private:
    struct Empty {};
    MainLoop& loop_;
    F work_;
    std::conditional_t<std::is_void_v<Result>, Empty, std::optional<Result>> result_;
    std::exception_ptr error_;
};

// A one-way event of the main thread: waiters resume (through the loop) once it is set.
class Signal {
public:
    explicit Signal(MainLoop& loop) : loop_(loop) {}
    bool isSet() const { return set_; }
    void set() {
        if (set_) return;
        set_ = true;
        for (auto h : std::exchange(waiters_, {}))
            loop_.post([h] { h.resume(); });
    }

    struct Awaiter {
        Signal& signal;
        bool await_ready() const noexcept { return signal.set_; }
        void await_suspend(std::coroutine_handle<> h) { signal.waiters_.push_back(h); }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{*this}; }

private:
    MainLoop& loop_;
    bool set_ = false;
    std::vector<std::coroutine_handle<>> waiters_;
};

} // namespace velmo
