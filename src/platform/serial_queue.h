#pragma once

// A named serial queue: one thread running tasks in the order they were queued.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace velmo {

class SerialQueue {
public:
    explicit SerialQueue(std::string name);
    ~SerialQueue(); // runs what is queued, then ends the thread
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Thread-safe.
    void async(std::function<void()> task);
    // Blocks until every task queued before this call has run. Not from the queue itself.
    void drain();

    const std::string& name() const { return name_; }

private:
    void run();

    std::string name_;
    std::mutex mutex_; // guards tasks_, busy_, stopping_
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace velmo
