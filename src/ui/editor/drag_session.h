#pragma once

// One drag on the preview that edits the take live: the start it is computed from, and whether it
// may still write. An undo, redo or commit made while the drag runs (a menu key, say) moves the
// history; the drag is then abandoned: it writes nothing more and records no undo step when it
// ends, so it never rewrites the edit the user just went back to.
//
// Threads: main thread.

#include "editor/editor_model.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

namespace velmo::ui {

template <class Start> class DragSession {
public:
    // The start of the drag in progress; begins one from `start` when none runs. None once
    // abandoned.
    const Start* follow(const EditorModel& model,
                        const std::function<std::optional<Start>()>& start) {
        if (abandoned_) return nullptr;
        if (!start_) {
            auto s = start();
            if (!s) return nullptr;
            start_ = std::move(s);
            mark_ = markOf(model);
            return &*start_;
        }
        if (markOf(model) != mark_) {
            abandoned_ = true;
            start_.reset();
            return nullptr;
        }
        return &*start_;
    }
    bool active() const { return start_.has_value(); }
    // Ends the drag: records it as one undo step unless it was abandoned or never began.
    void end(EditorModel& model) {
        const bool record = start_ && markOf(model) == mark_;
        start_.reset();
        abandoned_ = false;
        if (record) model.commit();
    }

private:
    static std::pair<std::size_t, std::size_t> markOf(const EditorModel& model) {
        return {model.historyIndex(), model.history().size()};
    }
    std::optional<Start> start_;
    std::pair<std::size_t, std::size_t> mark_;
    bool abandoned_ = false;
};

} // namespace velmo::ui
