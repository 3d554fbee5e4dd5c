#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace velmo {

// A named serial queue: one thread runs the tasks one at a time, in the order they were added.
// Any thread may add tasks. The destructor runs the tasks already queued, then joins the thread;
// it must not be called from a task of the queue itself.
class SerialQueue {
public:
    explicit SerialQueue(std::string name);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& name() const { return name_; }

    // Queues a task and returns at once.
    void async(std::function<void()> task);
    // Queues a task and waits until it has run. Must not be called from the queue itself.
    void sync(const std::function<void()>& task);
    // Blocks until every task queued before this call has run. Not from the queue itself.
    void drain();
    // True on the queue's own thread.
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();

    std::string name_;
    std::mutex mutex_; // guards tasks_, busy_ and stopping_
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace velmo
