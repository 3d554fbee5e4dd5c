#pragma once

// The editor's playhead in source seconds, kept apart from the model so that the 30 ticks a
// second of playback notify only the views that follow the playhead.
//
// Threads: main thread only.

#include "editor/observer_list.h"

namespace velmo {

class PlayClock {
public:
    double time() const { return time_; }
    // Every assignment is announced, with the new time, after it is made.
    void setTime(double seconds) {
        time_ = seconds;
        changed_.notify(time_);
    }
    [[nodiscard]] Subscription observe(std::function<void(double)> observer) {
        return changed_.add(std::move(observer));
    }

private:
    double time_ = 0;
    ObserverList<double> changed_;
};

} // namespace velmo
