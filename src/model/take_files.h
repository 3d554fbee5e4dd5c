#pragma once

// The names inside a take folder that the take reads or writes.

#include "model/edit.h"

#include <string>

namespace velmo {

// Disk space a recording holds in its take folder, so its take file can be saved however
// suddenly the disk fills; gone once the take is saved.
inline constexpr const char* kSpaceReserveFile = ".space-reserve";

// Whether a name inside a take folder (relative, '/'-separated) is one the take reads or writes:
// project.json, the movies, the transcript, the cleaned voice, checkpoint, lock and reserve files,
// cursor shapes, sequence sources, copied sounds, and the files `edit` names (music, sound clips).
bool isTakeFileName(const std::string& relativeName, const Edit& edit);

} // namespace velmo
