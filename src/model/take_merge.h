#pragma once

// Joins two versions of a take's document that both grew from one version on disk: the editor's
// and one another program saved meanwhile. Each top-level part of the edit (its look, captions,
// cuts, zooms…), the title and the metadata come from the side that changed them; a part both
// sides changed comes from `theirs`, since the editor can still undo back to its own.

#include "model/project_file.h"

namespace velmo {

struct TakeMerge {
    Edit edit;
    std::optional<std::string> title;
    std::optional<RecordingMetadata> metadata;
    bool conflicted = false; // some part changed on both sides
};

// Reads the edit, title and metadata of each document; the recording and playhead play no part.
TakeMerge mergeTake(const ProjectFile& base, const ProjectFile& ours, const ProjectFile& theirs);

} // namespace velmo
