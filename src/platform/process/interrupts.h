#pragma once

// Ctrl-C, SIGTERM and SIGHUP for the command line and the render self-test: work that leaves
// files behind when killed (an export's hidden temporary movie, the self-test's copy) holds a
// Watch and polls flag(); the first signal sets the flag, the work unwinds and removes what it
// made, and then the process ends by that signal, with the status a shell expects. Without a
// Watch, or on a second signal, or when unwinding takes longer than a grace period, the process
// ends at once.
//
// Threads: start() on the main thread before any other thread exists (the signals are blocked in
// every thread and taken by a thread of its own). flag() and Watch from any thread.

#include "model/flag.h"

namespace velmo {

class Interrupts {
public:
    static void start();
    static const Flag& flag();
    // Ends the process by the signal that came, if one did; call when the mode's work is over.
    static void finish();

    // Work that reacts to flag() and cleans up after itself.
    class Watch {
    public:
        Watch();
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
    };
};

} // namespace velmo
