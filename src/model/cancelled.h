#pragma once

#include <stdexcept>

namespace velmo {

// What a long operation throws when its caller cancelled it: an export, a transcription, a voice
// cleanup, a recording's preparation. Callers catch it apart from failures and never show it.
class Cancelled : public std::runtime_error {
public:
    Cancelled() : std::runtime_error("The operation was cancelled.") {}
};

// Throws Cancelled when `flag` (any type with on(), e.g. Flag) is set.
template <class F> void throwIfCancelled(const F* flag) {
    if (flag && flag->on()) throw Cancelled();
}

} // namespace velmo
