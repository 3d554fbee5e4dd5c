#pragma once

// Where an export may write, checked before any rendering so a mistake costs no minutes of work
// and the file system is left as it was. The command line and the editor's export sheet ask the
// same question.

#include "model/edit.h"

#include <filesystem>
#include <string>

namespace velmo {

// Whether a name inside a take folder is one the take reads or writes: project.json, the
// movies, the transcript, the cleaned voice, checkpoint and lock files, cursor shapes, sequence
// sources, copied sounds, and the files `edit` names (music, sound clips).
bool isTakeFileName(const std::string& relativeName, const Edit& edit);

// Whether `to`, however spelled (dots, links), is a file of the take in `takeFolder`.
bool belongsToTake(const std::filesystem::path& to, const std::filesystem::path& takeFolder,
                   const Edit& edit);

// Throws VelmoError with one sentence when `to` can't receive the movie of the take in
// `takeFolder`: a name that is empty or longer than the file system allows, an extension other
// than the format's (".mp4"/".m4v", or ".mov" for QuickTime), a folder that is missing, no folder
// or not writable, a destination that exists and is not a regular file (a device, a pipe, a
// link, a folder; only checked when `replacing`, since a free name is found otherwise), or a file
// of the take itself (isTakeFileName) however the path is spelled (dots, links).
void checkExportDestination(const std::filesystem::path& to,
                            const std::filesystem::path& takeFolder, const Edit& edit,
                            bool quickTime, bool replacing = true);

// The file types an export writes.
enum class ExportFileKind { mpeg4, quickTime, gif };
// The same check for any export file; a GIF's name must end in ".gif".
void checkExportDestination(const std::filesystem::path& to,
                            const std::filesystem::path& takeFolder, const Edit& edit,
                            ExportFileKind kind, bool replacing = true);

} // namespace velmo
