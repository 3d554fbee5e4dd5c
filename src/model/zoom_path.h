#pragma once

// The virtual camera: the edit's zooms turned into smooth motion by critically damped springs
// stepped 120 times a second through the take. Source seconds; positions are fractions of the
// captured frame, y downwards.
//
// Threads: a ZoomPath is immutable; its samples are shared between copies, so copying is cheap
// and at() needs no lock. ZoomPath::shared keeps one process-wide cache entry behind one mutex
// (private to zoom_path.cpp) and builds a missing path while holding it.

#include "model/focus_track.h"
#include "model/timeline_items.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace velmo {

class ZoomPath {
public:
    static constexpr double kRate = 120;

    struct Camera {
        double scale = 1;
        Point focus;
        double spot = 0;
        double tilt = 0;
        bool operator==(const Camera&) const = default;
    };

    // Zooms in any order; reaches 3 s past the last zoom's end. Never fails.
    ZoomPath(const std::vector<Zoom>& zooms, const FocusTrack& track);

    // The camera at source time t, interpolated; the time limited to the path.
    Camera at(double t) const;

    // The path for these zooms and this track (known by its id), built only when the one cache
    // entry holds another pair. Any thread.
    static ZoomPath shared(const std::vector<Zoom>& zooms, const FocusTrack& track);

    std::size_t size() const { return samples_->amount.size(); }
    const std::vector<double>& amount() const { return samples_->amount; }
    const std::vector<double>& xs() const { return samples_->xs; }
    const std::vector<double>& ys() const { return samples_->ys; }
    const std::vector<double>& spot() const { return samples_->spot; }
    const std::vector<double>& tilt() const { return samples_->tilt; }

private:
    struct Samples {
        std::vector<double> amount, xs, ys, spot, tilt;
    };
    std::shared_ptr<const Samples> samples_;
};

} // namespace velmo
