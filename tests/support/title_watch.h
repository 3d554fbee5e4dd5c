#pragma once

// Notes every title that top-level windows of an X display take, as the server reports it: a
// window that shows a title only for a moment (a countdown) is seen however slowly the test runs.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmo::test {

class TitleWatch {
public:
    // Watches the display (":N"); throws std::runtime_error when it cannot be reached.
    explicit TitleWatch(const std::string& display);
    ~TitleWatch();
    TitleWatch(const TitleWatch&) = delete;
    TitleWatch& operator=(const TitleWatch&) = delete;

    // Whether a window has had this title since the watch began (its _NET_WM_NAME, to which a
    // toolkit may add " — " and the program's name).
    bool seen(const std::string& title) const;
    // Every title noted, in order, for failure messages.
    std::string all() const;

private:
    void run();
    void watch(unsigned window);
    void note(unsigned window);

    struct Connection;
    Connection* x_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> titles_;
    std::thread thread_;
};

} // namespace velmo::test
