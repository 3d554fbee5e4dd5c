// Cutting and restoring stretches, splitting at the playhead, trimming the ends and cutting
// transcript words: each one commit, computed from values taken before it runs.

#include "editor/editor_model.h"
#include "model/cut_operations.h"

namespace velmo {

void EditorModel::split() {
    const double t = clock_.time();
    commit([t](Edit& edit) { edit = splitEdit(edit, t); });
}

void EditorModel::trimStart() {
    const double t = clock_.time();
    commit([t](Edit& edit) { edit.cuts = cutStretch(edit.cuts, 0, t); });
}

void EditorModel::trimEnd() {
    const double t = clock_.time();
    const double end = recording_->duration;
    commit([t, end](Edit& edit) { edit.cuts = cutStretch(edit.cuts, t, end); });
}

void EditorModel::cutWords(std::size_t lower, std::size_t upper) {
    const auto span = wordSpan(words_, lower, upper, recording_->duration);
    if (!span) return; // the words changed under the caller: nothing to cut
    commit([s = *span](Edit& edit) { edit.cuts = cutStretch(edit.cuts, s.first, s.second); });
}

void EditorModel::restoreWords(std::size_t lower, std::size_t upper) {
    const auto span = wordSpan(words_, lower, upper, recording_->duration);
    if (!span) return;
    commit([s = *span](Edit& edit) { edit.cuts = uncutStretch(edit.cuts, s.first, s.second); });
}

} // namespace velmo
