#pragma once

// The selected item of the editor's timeline: the lane it belongs to and the item's identity.
// Not stored with the take.

#include "model/uuid.h"

namespace velmo {

struct EditorSelection {
    // One lane per timeline list of the edit, in this order.
    enum class Kind {
        zoom,
        cut,
        mask,
        caption,
        annotation,
        speed,
        freeze,
        scene,
        sound,
        screen,
        section
    };
    Kind kind = Kind::zoom;
    Uuid id;
    bool operator==(const EditorSelection&) const = default;
};

} // namespace velmo
