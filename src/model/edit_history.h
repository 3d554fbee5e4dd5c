#pragma once

// The undo history of one open edit: whole copies of the edit, the newest last, and the index of
// the state the live edit last committed or restored. Never empty; the index is always valid.
//
// Threads: one thread at a time (the editor's main thread).

#include "model/edit.h"

#include <cstddef>
#include <vector>

namespace velmo {

class EditHistory {
public:
    // The current state plus at most this many earlier ones.
    static constexpr std::size_t kMaxEarlier = 100;

    explicit EditHistory(Edit first);

    // Records `edit` as the new current state when it differs from the current entry: drops the
    // redo states and the oldest entries beyond the limit. False when it equals the current entry.
    bool record(const Edit& edit);

    bool canUndo() const { return index_ > 0; }
    bool canRedo() const { return index_ + 1 < entries_.size(); }
    // Moves one step and returns the entry now current; false at either end (nothing moves).
    bool undo();
    bool redo();

    const Edit& current() const { return entries_[index_]; }
    std::size_t index() const { return index_; }
    std::size_t count() const { return entries_.size(); }
    const std::vector<Edit>& entries() const { return entries_; }

private:
    std::vector<Edit> entries_;
    std::size_t index_ = 0;
};

} // namespace velmo
