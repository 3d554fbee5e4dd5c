#pragma once

// The elapsed recording time shown by the recording controls and the teleprompter.
// Main thread only.

#include <functional>

namespace velmo {

class RecordingClock {
public:
    double elapsed() const { return elapsed_; }
    void publish(double value) {
        elapsed_ = value;
        if (onChange) onChange();
    }
    std::function<void()> onChange;

private:
    double elapsed_ = 0;
};

} // namespace velmo
