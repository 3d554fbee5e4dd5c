#include "ui/shell/qt_main_loop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace velmo::ui {

// Holds the GUI-thread object that queued calls are delivered to. The pointer is cleared under
// the mutex when the loop goes, so a post racing with destruction is dropped, not delivered.
struct QtMainLoop::Receiver {
    std::mutex mutex; // guards target
    QObject* target = nullptr;
};

namespace {

int milliseconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    return static_cast<int>(std::min(seconds * 1000.0, 2.0e9));
}

class QtTimer final : public Timer {
public:
    QtTimer(double interval, double tolerance, bool repeat, std::function<void()> fire)
        : timer_(new QTimer) {
        // A loose tolerance lets Qt coalesce the wake-ups; tight timers stay precise.
        timer_->setTimerType(tolerance > 0.05 ? Qt::CoarseTimer : Qt::PreciseTimer);
        const double ms = std::isfinite(interval) ? interval * 1000 : 0;
        if (repeat && ms > 0 && ms != std::floor(ms)) {
            // Qt counts whole milliseconds: 1/60 s would fire every 16 ms, 62.5 times a second.
            // Each firing is set for its own place on the grid of the interval instead.
            timer_->setSingleShot(true);
            const auto from = std::chrono::steady_clock::now();
            const std::chrono::duration<double> step(interval);
            QObject::connect(
                timer_, &QTimer::timeout, timer_,
                [timer = timer_, from, step, fire = std::move(fire),
                 n = std::int64_t(0)]() mutable {
                    const auto now = std::chrono::steady_clock::now();
                    // A late firing skips the places it missed.
                    n = std::max(n + 1, std::int64_t((now - from) / step) + 1);
                    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
                        from +
                        std::chrono::duration_cast<std::chrono::nanoseconds>(step * double(n)) -
                        now);
                    timer->start(int(std::max<std::int64_t>(wait.count(), 0)));
                    fire(); // last: it may cancel this timer
                });
            timer_->start(int(std::ceil(ms)));
            return;
        }
        timer_->setSingleShot(!repeat);
        QObject::connect(timer_, &QTimer::timeout, timer_, [fire = std::move(fire)] { fire(); });
        timer_->start(milliseconds(interval));
    }
    ~QtTimer() override { cancel(); }
    void cancel() override {
        if (!timer_) return;
        timer_->stop();
        // A timer may cancel itself from its own callback: delete it once that has returned.
        timer_->deleteLater();
        timer_ = nullptr;
    }

private:
    QTimer* timer_;
};

} // namespace

QtMainLoop::QtMainLoop() : receiver_(std::make_shared<Receiver>()) {
    receiver_->target = new QObject;
}

QtMainLoop::~QtMainLoop() {
    QObject* target = nullptr;
    {
        std::lock_guard lock(receiver_->mutex);
        std::swap(target, receiver_->target);
    }
    delete target;
}

void QtMainLoop::postTo(Receiver& receiver, std::function<void()> task) {
    std::lock_guard lock(receiver.mutex);
    if (!receiver.target) return;
    QMetaObject::invokeMethod(
        receiver.target, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

void QtMainLoop::post(std::function<void()> task) {
    postTo(*receiver_, std::move(task));
}

MainLoop::Poster QtMainLoop::poster() {
    return
        [receiver = receiver_](std::function<void()> task) { postTo(*receiver, std::move(task)); };
}

std::unique_ptr<Timer> QtMainLoop::repeating(double interval, double tolerance,
                                             std::function<void()> fire) {
    return std::make_unique<QtTimer>(interval, tolerance, true, std::move(fire));
}

std::unique_ptr<Timer> QtMainLoop::once(double delay, std::function<void()> fire) {
    return std::make_unique<QtTimer>(delay, 0, false, std::move(fire));
}

} // namespace velmo::ui
