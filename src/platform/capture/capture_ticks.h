#pragma once

// When a capture thread takes its pictures: on a grid of the frame interval. A late tick is
// taken at once and none is skipped, so a busy machine costs no frames; the ticks that catch up
// stay more than half an interval apart, so their stamps fall on distinct places of a writer's
// grid of twice the frame rate. Ticks owed for longer than a second (a suspended machine) are
// let go. A tick may also be taken early, as soon as the screen reports a change (opens()).

#include <algorithm>
#include <chrono>

namespace velmo {

class CaptureTicks {
public:
    using Time = std::chrono::steady_clock::time_point;

    CaptureTicks(std::chrono::nanoseconds interval, Time first)
        : interval_(interval), due_(first), last_(first - interval) {}

    // When the tick after the one taken at `taken` is due.
    Time next(Time taken) {
        last_ = taken;
        due_ += interval_;
        auto owed = std::chrono::seconds(1);
        if (taken - due_ > owed) due_ += (taken - due_ - owed) / interval_ * interval_;
        return std::max(due_, taken + interval_ * 3 / 5);
    }

    // From when that tick may be taken early, when the screen changes: half an interval before
    // it is due and more than half an interval after the last one. Pictures that change at the
    // tick rate are then read as they come, one a tick, whatever their phase; ticks kept to the
    // grid see two at once and then none while the pictures' phase jitters about a tick's.
    Time opens() const { return std::max(due_ - interval_ / 2, last_ + interval_ * 3 / 5); }

private:
    std::chrono::nanoseconds interval_;
    Time due_;
    Time last_;
};

} // namespace velmo
