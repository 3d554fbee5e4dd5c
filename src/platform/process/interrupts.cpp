#include "platform/process/interrupts.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace velmo {

namespace {

// How long an interrupted export may take to remove its files.
constexpr auto kGrace = std::chrono::seconds(20);

struct State {
    Flag flag;
    std::atomic<int> taken{0}; // the first signal taken
    std::mutex lock;           // guards watches
    std::condition_variable changed;
    int watches = 0;
};

State& state() {
    static State* s = new State; // outlives every thread; never destroyed
    return *s;
}

sigset_t handledSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

[[noreturn]] void endBy(int signo) {
    std::signal(signo, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signo);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signo);
    std::_Exit(128 + signo); // not reached
}

void watchSignals(sigset_t set) {
    int signo = 0;
    while (sigwait(&set, &signo) != 0) {
    }
    State& s = state();
    s.taken = signo;
    s.flag.set();
    // The work unwinds on its own threads; a second signal ends it at once.
    std::thread([set] {
        sigset_t again = set;
        int second = 0;
        while (sigwait(&again, &second) != 0) {
        }
        endBy(second);
    }).detach();
    std::unique_lock lock(s.lock);
    s.changed.wait_for(lock, kGrace, [&] { return s.watches == 0; });
    endBy(signo);
}

} // namespace

void Interrupts::start() {
    const sigset_t set = handledSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(watchSignals, set).detach();
}

void Interrupts::finish() {
    if (const int signo = state().taken.load()) endBy(signo);
}

const Flag& Interrupts::flag() {
    return state().flag;
}

Interrupts::Watch::Watch() {
    std::lock_guard lock(state().lock);
    ++state().watches;
}

Interrupts::Watch::~Watch() {
    State& s = state();
    std::lock_guard lock(s.lock);
    --s.watches;
    s.changed.notify_all();
}

} // namespace velmo
