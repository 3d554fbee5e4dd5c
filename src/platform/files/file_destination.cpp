#include "platform/files/file_destination.h"

#include "model/project.h"
#include "model/take_files.h"
#include "model/take_lock.h"
#include "model/velmo_error.h"
#include "platform/files/paths.h"

#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmo {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaxNameBytes = 255;

std::string inQuotes(const fs::path& p) {
    return "“" + p.string() + "”";
}

fs::path folderOf(const fs::path& to) {
    return to.parent_path().empty() ? fs::path(".") : to.parent_path();
}

// `path` inside `folder` (both resolved): the relative name, or nothing.
std::optional<fs::path> below(const fs::path& folder, const fs::path& path) {
    const fs::path relative = path.lexically_relative(folder);
    if (relative.empty() || *relative.begin() == ".." || relative == ".") return std::nullopt;
    return relative;
}

bool isThere(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The same file system object: a bind mount or a hard link shows one under two paths.
bool sameObject(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::optional<struct stat> statOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

struct Library {
    fs::path folder;                 // resolved; empty when there is none
    std::vector<fs::path> takes;     // resolved take folders: the library's and the given take
    std::optional<struct stat> take; // the given take's folder
};

Library libraryOf(const FileDestination& d) {
    Library library;
    std::error_code ec;
    const fs::path folder = d.library.empty() ? paths::libraryDir() : d.library;
    library.folder = fs::canonical(folder, ec);
    if (ec) library.folder.clear();
    if (!d.take.empty()) {
        const fs::path take = fs::weakly_canonical(d.take, ec);
        if (!ec) library.takes.push_back(take);
        library.take = statOf(d.take);
    }
    if (library.folder.empty()) return library;
    fs::directory_iterator it(library.folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // Linked take folders count as well: the library lists them.
        std::error_code typeError;
        if (!it->is_directory(typeError)) continue;
        const fs::path take = fs::canonical(it->path(), typeError);
        if (!typeError) library.takes.push_back(take);
    }
    return library;
}

Edit editOf(const fs::path& takeFolder) {
    try {
        return Project::load(takeFolder)->edit();
    } catch (const std::exception&) {
        return {}; // unreadable: its fixed names still count
    }
}

// A folder holds a take wherever it is: its document, or a recording that writes (or wrote)
// there.
bool holdsTake(const fs::path& folder) {
    return isThere(folder / "project.json") || isThere(folder / TakeLock::fileName);
}

// Whether `inside`, a name below `take`, is one the take reads or writes.
bool namedBy(const fs::path& take, const fs::path& inside, const Library& library,
             const FileDestination& d) {
    const auto folder = statOf(take);
    const bool given = d.edit && folder && library.take && sameObject(*folder, *library.take);
    return isTakeFileName(inside.generic_string(), given ? *d.edit : editOf(take));
}

// A resolved path the take format names, or an entry the library holds beside its takes.
bool namedByTake(const fs::path& resolved, const Library& library, const FileDestination& d) {
    for (const fs::path& take : library.takes)
        if (const auto inside = below(take, resolved); inside && namedBy(take, *inside, library, d))
            return true;
    for (fs::path folder = resolved.parent_path(); folder.has_relative_path();
         folder = folder.parent_path())
        if (holdsTake(folder) && namedBy(folder, *below(folder, resolved), library, d)) return true;
    // Beside the takes only what would be replaced counts: a free name found there harms nothing.
    return d.replacing && !library.folder.empty() && resolved.parent_path() == library.folder &&
           isThere(resolved);
}

// Whether a file of the library or of the given take is `file` itself under another path.
bool sameFileInTakes(const struct stat& file, const Library& library) {
    auto same = [&](const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 && sameObject(st, file);
    };
    if (!library.folder.empty()) {
        std::error_code ec;
        for (fs::directory_iterator it(library.folder, ec); !ec && it != fs::directory_iterator();
             it.increment(ec))
            if (same(it->path())) return true;
    }
    for (const fs::path& root : library.takes) {
        std::error_code ec;
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied,
                                            ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (same(it->path())) return true;
    }
    return false;
}

} // namespace

bool isTakeFile(const fs::path& to, const FileDestination& d) {
    const fs::path name = to.filename();
    if (name.empty()) return false;
    std::error_code ec;
    // The folder as it really is: through links, and even when part of it is still missing.
    const fs::path folder = fs::weakly_canonical(fs::absolute(folderOf(to), ec), ec);
    if (ec) return false;
    const Library library = libraryOf(d);
    if (namedByTake(folder / name, library, d)) return true;

    struct stat link {};
    if (::lstat(to.c_str(), &link) != 0) return false;
    if (S_ISLNK(link.st_mode)) {
        const fs::path target = fs::weakly_canonical(to, ec);
        if (!ec && namedByTake(target, library, d)) return true;
    }
    // The same file under another name: a hard link, a bind mount, or a link to either.
    const auto file = statOf(to);
    return file && S_ISREG(file->st_mode) && sameFileInTakes(*file, library);
}

void checkFileDestination(const fs::path& to, const FileDestination& d) {
    const std::string name = to.filename().string();
    if (name.empty() || name == "." || name == "..")
        throw VelmoError("Say a file name for the %1, for example “%2”.", {d.what, d.example});
    if (isTakeFile(to, d)) {
        if (d.fixedName)
            throw VelmoError("%1 belongs to a take, so the %2 can't be saved there. Move or "
                             "rename it, then try again.",
                             {inQuotes(to), d.what});
        throw VelmoError("%1 belongs to a take, so it can't be replaced. Choose another name or "
                         "folder for the %2.",
                         {inQuotes(name), d.what});
    }
    // A device, a pipe, a link or a folder would be replaced by the file, not written into.
    struct stat st {};
    if (d.replacing && ::lstat(to.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (d.fixedName)
            throw VelmoError("%1 is not a regular file, so the %2 can't be saved. Move or rename "
                             "it, then try again.",
                             {inQuotes(to), d.what});
        throw VelmoError("%1 is not a regular file. Choose another name for the %2.",
                         {inQuotes(to), d.what});
    }
    if (name.size() > kMaxNameBytes)
        throw VelmoError("The file name %1 is too long.", {inQuotes(name)});
    const fs::path folder = folderOf(to);
    std::error_code ec;
    const auto folderStatus = fs::status(folder, ec);
    if (!fs::exists(folderStatus)) {
        if (d.folderMadeByWriter) return;
        throw VelmoError("The folder %1 doesn't exist.", {inQuotes(folder)});
    }
    if (!fs::is_directory(folderStatus))
        throw VelmoError("%1 is not a folder.", {inQuotes(folder)});
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        throw VelmoError("Brisora Recorder isn't allowed to write to the folder %1.",
                         {inQuotes(folder)});
}

} // namespace velmo
