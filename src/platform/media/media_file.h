#pragma once

// Which file a movie or audio reader opens. A file the user named is opened as they named it,
// links followed. A take's files (screen.mov, camera.mov, voice-clean.m4a, music and sound clips
// in sub-folders) are named by the take's open folder and a name below it, and opened only
// through that folder, never through a link at any step: in a library that other users can
// write, a link or a folder swapped in under such a name would otherwise make an export publish a
// private file of the user's. A plain value; any thread.

#include "model/folder_handle.h"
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

    // `relative` ("screen.mov", "sub/clip.m4a") below the open take folder `folder`.
    static MediaFile inTake(FolderHandle folder, const std::string& relative) {
        MediaFile file(folder.path() / relative);
        file.folder_ = std::move(folder);
        file.relative_ = relative;
        file.takeOwn_ = true;
        return file;
    }

    // For sentences, and the file the user named; a take's file is never opened by it.
    const std::filesystem::path& path() const { return path_; }
    // Whether the file is a take's, opened only below its folder without following a link.
    bool takeOwn() const { return takeOwn_; }
    const FolderHandle& folder() const { return folder_; }
    const std::string& relative() const { return relative_; }

    // Files of two open folders are two files, even under one name.
    std::strong_ordering operator<=>(const MediaFile& other) const {
        if (const auto order = path_ <=> other.path_; order != 0) return order;
        if (const auto order = relative_ <=> other.relative_; order != 0) return order;
        return folder_.fd() <=> other.folder_.fd();
    }
    bool operator==(const MediaFile& other) const { return (*this <=> other) == 0; }

private:
    std::filesystem::path path_;
    FolderHandle folder_;
    std::string relative_;
    bool takeOwn_ = false;
};

// A take's own file was refused because a link or something else stands under its name: no
// reader falls back to going without it.
class PlantedMediaError : public VelmoError {
public:
    using VelmoError::VelmoError;
};

} // namespace velmo
