#pragma once

// Where an export may write: the shared destination rule plus the format's own name. The command
// line and the editor's export sheet ask the same question.

#include "model/edit.h"

#include <filesystem>

namespace velmo {

// The file types an export writes.
enum class ExportFileKind { mpeg4, quickTime, gif };

// Throws VelmoError with one sentence when `to` can't receive the export of the take in
// `takeFolder`: anything checkFileDestination refuses, or an extension other than the format's
// (".mp4"/".m4v", ".mov" for QuickTime, ".gif"). `replacing` says an existing file there would be
// replaced; otherwise a free name is found beside it.
void checkExportDestination(const std::filesystem::path& to,
                            const std::filesystem::path& takeFolder, const Edit& edit,
                            ExportFileKind kind, bool replacing = true);
void checkExportDestination(const std::filesystem::path& to,
                            const std::filesystem::path& takeFolder, const Edit& edit,
                            bool quickTime, bool replacing = true);

} // namespace velmo
