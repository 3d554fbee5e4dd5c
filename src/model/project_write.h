#pragma once

// Writing a take's document outside a Project handle (the editor encodes on a queue of its own),
// and cleaning up what a killed write left behind.

#include "model/project_file.h"

#include <filesystem>

namespace velmo {

// Writes folder/project.json atomically; the previous document stays on any failure.
void writeProjectFile(const std::filesystem::path& folder, const ProjectFile& file);

// Removes the temporary files that a write killed half-way left in a take folder.
void removeStaleProjectWrites(const std::filesystem::path& folder);

} // namespace velmo
