#pragma once

// The selected item of the editor's timeline: the lane it belongs to and the item's identity.
// Not stored with the take.

#include "model/timeline_lane.h"
#include "model/uuid.h"

namespace velmo {

struct EditorSelection {
    TimelineLane lane = TimelineLane::zoom;
    Uuid id;
    bool operator==(const EditorSelection&) const = default;
};

} // namespace velmo
