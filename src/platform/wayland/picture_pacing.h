#pragma once

// Which of a desktop's pictures a stream hands on so that no more than its frame rate go on a
// second on average: a picture a little early after a late one still goes (the desktop's timing
// wobbles), a pause earns no burst of more than two.

#include "platform/process/clock.h"

#include <algorithm>
#include <optional>

namespace velmo::wayland {

class PicturePacing {
public:
    explicit PicturePacing(int frameRate) : period_(kNanosPerSecond / std::max(frameRate, 1)) {}

    // `time`: when the picture was made; an older one than the last counts as made with it.
    bool admit(HostTime time) {
        if (last_) credit_ = std::min(credit_ + std::max<HostTime>(time - *last_, 0), 2 * period_);
        last_ = std::max(last_.value_or(time), time);
        if (credit_ < period_) return false;
        credit_ -= period_;
        return true;
    }

private:
    HostTime period_;
    HostTime credit_ = period_; // the first picture goes at once
    std::optional<HostTime> last_;
};

} // namespace velmo::wayland
