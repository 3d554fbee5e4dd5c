#pragma once

// The engine's MainLoop on Qt's event loop: posted tasks become queued calls on a receiver that
// lives on the GUI thread, timers are QTimers. Tasks posted after the loop is destroyed are
// dropped, so a late worker never touches a window that is gone (a worker posts through
// poster(), which holds the receiver rather than the loop).
//
// Threads: made and destroyed on the GUI thread; post() from any thread.

#include "platform/process/main_loop.h"

#include <memory>

class QObject;

namespace velmo::ui {

class QtMainLoop final : public MainLoop {
public:
    QtMainLoop();
    ~QtMainLoop() override;
    QtMainLoop(const QtMainLoop&) = delete;
    QtMainLoop& operator=(const QtMainLoop&) = delete;

    void post(std::function<void()> task) override;
    Poster poster() override;
    std::unique_ptr<Timer> repeating(double interval, double tolerance,
                                     std::function<void()> fire) override;
    std::unique_ptr<Timer> once(double delay, std::function<void()> fire) override;

private:
    struct Receiver;
    static void postTo(Receiver& receiver, std::function<void()> task);
    std::shared_ptr<Receiver> receiver_;
};

} // namespace velmo::ui
