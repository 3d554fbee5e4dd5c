#pragma once

// Which file a movie or audio reader opens. A file the user named is opened as they named it,
// links followed. A take's own movies (screen.mov, camera.mov, voice-clean.m4a) are opened only
// as regular files right inside the take folder, never through a link: in a library that other
// users can write, a link planted under such a name would otherwise make an export publish a
// private file of the user's. A plain value; any thread.

#include "model/velmo_error.h"

#include <compare>
#include <filesystem>
#include <string>
#include <type_traits>

namespace velmo {

class MediaFile {
public:
    MediaFile() = default;
    // A file the user named, by anything a path is made from.
    template <class Path,
              class = std::enable_if_t<std::is_constructible_v<std::filesystem::path, const Path&>>>
    MediaFile(const Path& path) : path_(path) {}

    // `name` (one file name, no folder part) right inside the take folder `folder`.
    static MediaFile inTake(const std::filesystem::path& folder, const std::string& name) {
        MediaFile file(folder / name);
        file.takeOwn_ = true;
        return file;
    }

    const std::filesystem::path& path() const { return path_; }
    // Whether the file is opened inside its folder without following a link.
    bool takeOwn() const { return takeOwn_; }

    auto operator<=>(const MediaFile&) const = default;
    bool operator==(const MediaFile&) const = default;

private:
    std::filesystem::path path_;
    bool takeOwn_ = false;
};

// A take's own file was refused because a link or something else stands under its name: no
// reader falls back to going without it.
class PlantedMediaError : public VelmoError {
public:
    using VelmoError::VelmoError;
};

} // namespace velmo
