#pragma once

// Ends the forks of a desktop program that hang before they exec. A program that forks while
// another of its threads holds a lock, then runs code of its own in the child before exec (as
// gnome-shell 43 does when it starts ibus-daemon with a JavaScript child-setup function), leaves
// a child that waits for that lock forever, and the program waits with it for the child's exec
// report. The child is killed: the program reads the closed report pipe as a started program
// and goes on.
//
// A hung fork is a child of a process named `parentName` that this process started, runs the
// parent's program still, has one thread and sleeps on a futex, which nothing in a process of
// one thread can release; it is ended when two looks in a row find it so.

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace velmo::test {

class ForkReaper {
public:
    explicit ForkReaper(std::string parentName);
    ForkReaper(const ForkReaper&) = delete;
    ForkReaper& operator=(const ForkReaper&) = delete;

private:
    void run(std::stop_token stop);

    std::string parentName_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread thread_; // last: it stops before the rest goes
};

} // namespace velmo::test
