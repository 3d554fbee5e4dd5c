#include "render/composition/export_destination.h"

#include "model/velmo_error.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxNameBytes = 255;

std::string inQuotes(const fs::path& p) {
    return "“" + p.string() + "”";
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// `path` inside `folder` (both resolved): the relative name, or nothing.
std::optional<fs::path> below(const fs::path& folder, const fs::path& path) {
    const fs::path relative = path.lexically_relative(folder);
    if (relative.empty() || *relative.begin() == ".." || relative == ".") return std::nullopt;
    return relative;
}

} // namespace

bool isTakeFileName(const std::string& relativeName, const Edit& edit) {
    static constexpr std::array<std::string_view, 9> files = {
        "project.json",    "screen.mov",    "camera.mov",     "progress.json",  "transcript.json",
        "voice-clean.m4a", "sequence.json", ".unrecoverable", ".recording.lock"};
    static constexpr std::array<std::string_view, 2> folders = {"cursors/", "sources/"};
    for (std::string_view f : files)
        if (relativeName == f) return true;
    for (std::string_view f : folders)
        if (relativeName.rfind(f, 0) == 0) return true;
    auto same = [&](const std::string& file) {
        return fs::path(file).lexically_normal().generic_string() == relativeName;
    };
    if (edit.music && same(edit.music->file)) return true;
    for (const SoundClip& s : edit.sounds)
        if (same(s.file)) return true;
    // Sound clips and music copied into the take.
    return relativeName.rfind("audio-", 0) == 0;
}

bool belongsToTake(const fs::path& to, const fs::path& takeFolder, const Edit& edit) {
    const std::string name = to.filename().string();
    if (name.empty() || takeFolder.empty()) return false;
    const fs::path folder = to.parent_path().empty() ? fs::path(".") : to.parent_path();
    // The folder with its links resolved, and the take's.
    std::error_code folderError, takeError;
    const fs::path resolved = fs::canonical(folder, folderError) / name;
    const fs::path take = fs::weakly_canonical(takeFolder, takeError);
    if (folderError || takeError) return false;
    const auto inside = below(take, resolved);
    return inside && isTakeFileName(inside->generic_string(), edit);
}

void checkExportDestination(const fs::path& to, const fs::path& takeFolder, const Edit& edit,
                            bool quickTime, bool replacing) {
    checkExportDestination(to, takeFolder, edit,
                           quickTime ? ExportFileKind::quickTime : ExportFileKind::mpeg4,
                           replacing);
}

void checkExportDestination(const fs::path& to, const fs::path& takeFolder, const Edit& edit,
                            ExportFileKind kind, bool replacing) {
    const bool gif = kind == ExportFileKind::gif;
    const std::string example = gif                                 ? "Demo.gif"
                                : kind == ExportFileKind::quickTime ? "Demo.mov"
                                                                    : "Demo.mp4";
    const std::string thing = gif ? "GIF" : "movie";
    const std::string name = to.filename().string();
    if (name.empty() || name == "." || name == "..")
        throw VelmoError("Say a file name for the " + thing + ", for example “" + example + "”.");
    // A device, a pipe, a link or a folder would be replaced by the movie, not written into.
    struct stat st {};
    if (replacing && ::lstat(to.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw VelmoError(inQuotes(to) + " is not a regular file. Choose another name for the " +
                         thing + ".");
    if (name.size() > kMaxNameBytes)
        throw VelmoError("The file name " + inQuotes(name) + " is too long.");
    const fs::path folder = to.parent_path().empty() ? fs::path(".") : to.parent_path();
    std::error_code ec;
    const auto folderStatus = fs::status(folder, ec);
    if (!fs::exists(folderStatus))
        throw VelmoError("The folder " + inQuotes(folder) + " doesn't exist.");
    if (!fs::is_directory(folderStatus)) throw VelmoError(inQuotes(folder) + " is not a folder.");
    if (belongsToTake(to, takeFolder, edit))
        throw VelmoError(inQuotes(name) +
                         " belongs to the take itself, so the export can't replace it. "
                         "Choose another name or folder for the " +
                         thing + ".");
    const std::string ext = lower(to.extension().string());
    const bool fits = gif                                 ? ext == ".gif"
                      : kind == ExportFileKind::quickTime ? ext == ".mov"
                                                          : (ext == ".mp4" || ext == ".m4v");
    if (!fits)
        throw VelmoError("The " + thing + "'s name must end in “" +
                         example.substr(example.find('.')) + "”, not " + inQuotes(name) + ".");

    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        throw VelmoError("Brisora Recorder isn't allowed to write to the folder " +
                         inQuotes(folder) + ".");
}

} // namespace velmo
