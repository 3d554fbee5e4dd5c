/*
 * Keeps whole edits in a list with a movable index; undo and redo only move the index, and record
 * cuts the list.
 */
#include "model/edit_history.h"

#include <iterator>

namespace velmo {

EditHistory::EditHistory(Edit first) {
    entries_.push_back(std::move(first));
}

bool EditHistory::record(const Edit& edit) {
    if (edit == entries_[index_]) return false;
    entries_.erase(entries_.begin() + std::ptrdiff_t(index_) + 1, entries_.end());
    // Makes room for the push: at index 100 one entry goes, 100 remain, and the new one makes 101.
    if (index_ > kMaxEarlier - 1)
        entries_.erase(entries_.begin(),
                       entries_.begin() + std::ptrdiff_t(index_ - (kMaxEarlier - 1)));
    entries_.push_back(edit);
    index_ = entries_.size() - 1;
    return true;
}

bool EditHistory::undo() {
    if (!canUndo()) return false;
    --index_;
    return true;
}

bool EditHistory::redo() {
    if (!canRedo()) return false;
    ++index_;
    return true;
}

} // namespace velmo
