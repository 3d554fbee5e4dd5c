#pragma once

#include "model/folder_handle.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace velmo {

// The file base name the command line and the automation give an export of a take: the take's
// display name with "/" as "-" and ":" as ".", control characters, direction marks and line
// separators removed, no-break spaces as plain ones, no leading dot (an export is never hidden) or
// dash (never read as an option), "Untitled" when nothing is left, and short enough that the
// numbered name with its extension stays within the file system's 255-byte limit (cut at a
// character boundary).
std::string exportBaseName(std::string_view displayName);

// Moves `file` into `folder` as base + ext, or base + " 2" + ext, " 3" and so on: the first name
// that is free at the moment of the move. Never replaces a file, even when another process takes
// a name at the same moment. Returns the path written; throws VelmoError on failure.
std::filesystem::path placeUnderFreeName(const std::filesystem::path& file,
                                         const std::filesystem::path& folder,
                                         const std::string& base, const std::string& ext);
// The same for the file `name` in the open `folder`, relative to its descriptor.
std::filesystem::path placeUnderFreeName(const FolderHandle& folder, const std::string& name,
                                         const std::string& base, const std::string& ext);

// The first of base + ext, base + " 2" + ext, ... that does not exist now (a hint for showing;
// placeUnderFreeName decides at the moment of the move).
std::filesystem::path freeName(const std::filesystem::path& folder, const std::string& base,
                               const std::string& ext);

} // namespace velmo
