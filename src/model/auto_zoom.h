#pragma once

// Where the viewer's attention belongs in a take: the focus track that follows the cursor and,
// while it rests, the places where the screen changes; zoom proposals from clusters of clicks
// and activity; and the bars that pop up at the screen's edges. Pure; any thread may call them.

#include "model/focus_track.h"
#include "model/recording.h"
#include "model/timeline_items.h"

#include <optional>
#include <vector>

namespace velmo {

struct AutoZoom {
    // The pointer position at time t from samples in time order, interpolated; nothing when
    // there are no samples.
    static std::optional<Point> cursor(const std::vector<CursorSample>& samples, double t);

    // A new track with a new id, duration * 60 + 2 entries.
    static FocusTrack track(const Recording& recording);

    // Zooms proposed for the clicks and activity outside the margins, in time order, each with
    // a new id and no pace, pin, spotlight or tilt.
    static std::vector<Zoom> zooms(const Recording& recording, const Insets& ignoring);

    // Bars that pop up at the left, right and bottom edges (top always 0).
    static Insets popupBars(const std::vector<Activity>& activity);
};

} // namespace velmo
