#pragma once

// Sequences and imported movies: new takes made from clips of other takes, or from a movie file
// from outside the library.

#include "model/flag.h"
#include "model/project.h"
#include "model/sequence_clip.h"

#include <filesystem>
#include <vector>

namespace velmo {

class Sequence {
public:
    // Renders every clip from a private copy of its take at 1920 × 1080 with that take's own
    // edit and look, joins them back to back and makes the result a new take "Sequence <UUID>" in
    // the library, with the clip list in its sequence.json. `replacing` (read only) is the
    // sequence being rebuilt: relative clip folders resolve against it (else against the library)
    // and the new take gets its look and title. Every take folder must lie inside the library. A
    // repeated clip id is renumbered, so every clip gets its own copy. On any failure or a cancel
    // nothing new is left in the library. Throws VelmoError, or Exporter::Cancelled. Call from a
    // worker thread.
    static Project::Ptr build(const std::vector<SequenceClip>& clips, const Project* replacing,
                              const std::filesystem::path& library,
                              const Flag* cancelled = nullptr);
    static Project::Ptr build(const std::vector<SequenceClip>& clips, const Project* replacing,
                              const Flag* cancelled = nullptr);

    // Copies a local movie file into a new take "Imported <UUID>", upright, as its screen.mov.
    // A file that is not a readable movie is refused before any folder is made; a later failure
    // or a cancel removes the new folder. The file itself is only read. Throws VelmoError, or
    // Exporter::Cancelled. Call from a worker thread.
    static Project::Ptr importVideo(const std::filesystem::path& movie,
                                    const std::filesystem::path& library,
                                    const Flag* cancelled = nullptr);
    static Project::Ptr importVideo(const std::filesystem::path& movie,
                                    const Flag* cancelled = nullptr);

    // A new take folder's first document: empty lists, unit gains, no cards or music, and the
    // given look with no padding, corner radius, shadow or crop.
    static Edit plainEdit(Style style);
    static Recording plainRecording(double duration, Size pixelSize);
};

} // namespace velmo
