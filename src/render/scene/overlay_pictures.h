#pragma once

// Pictures that a take or a look names: recorded cursor shapes inside the take folder, logos,
// background and callout pictures among the application's kept copies. A take's picture is
// opened below the take's open folder, never through a link; any other name is followed (links
// included) and read only when it ends up inside its folder, so a shared take cannot
// show a file from elsewhere on the disk. Decoded pictures are kept in the renderer's sprites;
// a picture that fails to load is not kept, so a later frame tries again.

#include "model/folder_handle.h"
#include "render/scene/render_cache.h"
#include "render/scene/shared_image.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velmo {

namespace overlay_pictures {

// Where the application keeps the copies of logo, background and callout pictures.
std::filesystem::path logoFolder();
std::filesystem::path backgroundFolder();
std::filesystem::path calloutFolder();

// `file` (absolute, or relative to `root`) with every link resolved, when that lies inside
// `root`; none otherwise or when it does not exist.
std::optional<std::filesystem::path> inside(const std::filesystem::path& root,
                                            const std::filesystem::path& file);

// Why load() gives nothing for `file` inside `root`, as one sentence; none when it gives a
// picture.
std::optional<std::string> problem(const std::filesystem::path& root,
                                   const std::filesystem::path& file);

// What a cached picture of `file` inside `root` is kept under beside its name: the file's
// identity, size and time of change, or "gone" when load() would give nothing for its place. A
// file deleted, replaced or changed since gives another stamp.
std::string stamp(const std::filesystem::path& root, const std::filesystem::path& file);

// The decoded picture of `file` inside `root`, cached under `key` as long as the file stays the
// same; empty when the file is outside, missing (also when deleted since) or unreadable.
SharedImage load(RenderCache& cache, const std::string& key, const std::filesystem::path& root,
                 const std::filesystem::path& file);

// The decoded picture of `relative` below the open take folder `take`, never through a link,
// cached under the folder and the name; empty when it is missing, a link or unreadable.
SharedImage loadInTake(RenderCache& cache, const FolderHandle& take, const std::string& relative);

} // namespace overlay_pictures

} // namespace velmo
