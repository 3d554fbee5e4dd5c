#pragma once

// Everything needed to draw any frame of one take, and the locked holder through which the
// editor hands a changed scene to the render threads.

#include "model/edit.h"
#include "model/focus_track.h"
#include "model/folder_handle.h"
#include "model/recording.h"
#include "model/shared_value.h"
#include "model/time_map.h"

#include <filesystem>
#include <mutex>
#include <optional>

namespace velmo {

// A plain value, filled whole by its builders; render threads draw from their own copy. The
// recording and focus track are shared between copies (an hour-long take holds megabytes of them).
struct RenderScene {
    Edit edit;
    Shared<Recording> recording;
    Shared<FocusTrack> track;
    std::optional<TimeMap> map; // absent: finished time is source time, and no cards
    bool live = false;          // the editor's live preview: fast paths, no slow scaling
    bool cards = false;         // intro and end cards are drawn
    bool transparent = false;   // no background, text screens or cut dip (exports with alpha)
    bool cursorOnly = false;    // only click ripples and the cursor, on transparency
    // The callout selected in the paused editor: drawn whole, as it stands once it has come in,
    // so that a new one shows on the frame where it starts.
    std::optional<Uuid> editing;
    // The open take folder, for take-relative files (cursor pictures); invalid for none.
    FolderHandle folder;
};

// The current scene of one editor or export. Writers replace the whole value and readers copy it
// out, each under `lock` and only for the copy, so a frame never sees half of an edit.
class SceneBox {
public:
    explicit SceneBox(RenderScene scene) : value_(std::move(scene)) {}

    RenderScene get() const {
        std::lock_guard guard(lock_);
        return value_;
    }
    void set(RenderScene scene) {
        std::lock_guard guard(lock_);
        value_ = std::move(scene);
    }
    // Changes the value in place under one lock hold, so a change made by another thread between
    // a read and a write is never lost.
    template <class Change> void update(Change&& change) {
        std::lock_guard guard(lock_);
        change(value_);
    }

private:
    mutable std::mutex lock_;
    RenderScene value_; // guarded by lock_
};

} // namespace velmo
