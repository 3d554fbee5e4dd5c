#include "platform/files/trash.h"

#include "model/string_table.h"
#include "platform/files/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fmt/format.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace velmo {

namespace {

namespace fs = std::filesystem;

// Names tried in one Trash before giving up: "Demo", "Demo.2", … as other desktops name them.
constexpr int kMaxNames = 1000;

struct Bin {
    fs::path root;      // holds files/ and info/
    fs::path pathsFrom; // the folder the info files' paths are relative to; empty: absolute
};

TrashResult refused(std::string why) {
    return {TrashResult::Kind::refused, {}, std::move(why)};
}

TrashResult gone() {
    return {TrashResult::Kind::gone, {}, {}};
}

std::string refusedFolder(int error, const fs::path& folder) {
    switch (error) {
    case EACCES:
    case EPERM:
        return localized("Brisora Recorder isn't allowed to write to the Trash folder “%1”.",
                         {folder.string()});
    case EROFS:
        return localized("The Trash folder “%1” is on a read-only drive.", {folder.string()});
    case EXDEV:
        return localized("The Trash folder “%1” is on another drive.", {folder.string()});
    case ENOSPC:
    case EDQUOT:
        return localized("There isn't enough space for the Trash folder “%1”.", {folder.string()});
    default:
        return localized("The Trash folder “%1” can't be used: %2.",
                         {folder.string(), std::strerror(error)});
    }
}

std::optional<dev_t> deviceOf(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_dev;
}

// The device of `path`, or of its nearest folder that exists.
std::optional<dev_t> deviceOfNearest(fs::path path) {
    for (;; path = path.parent_path()) {
        if (auto dev = deviceOf(path)) return dev;
        if (!path.has_relative_path()) return std::nullopt;
    }
}

// The top folder of the file system `folder` is on: its mount point.
fs::path topOf(fs::path folder, dev_t device) {
    while (folder.has_relative_path() && deviceOf(folder.parent_path()) == device)
        folder = folder.parent_path();
    return folder;
}

// Makes a folder of our own, or takes the one there: 0 or the error.
int ensureFolder(const fs::path& folder, bool followLink) {
    if (::mkdir(folder.c_str(), 0700) == 0) return 0;
    if (errno != EEXIST) return errno;
    struct stat st {};
    if ((followLink ? ::stat(folder.c_str(), &st) : ::lstat(folder.c_str(), &st)) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// A Trash of this user at the top of a file system, made when missing: a real folder (not a
// link) they own.
bool ownFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// The top folder's Trash for this user, made when missing; none when there is none to use.
std::optional<Bin> topBin(const fs::path& top) {
    const std::string uid = std::to_string(::geteuid());
    // An administrator's shared Trash counts only as a sticky folder, never through a link.
    struct stat shared {};
    const fs::path sharedFolder = top / ".Trash";
    if (::lstat(sharedFolder.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX)) {
        if (const fs::path own = sharedFolder / uid; ownFolder(own)) return Bin{own, top};
    }
    if (const fs::path own = top / (".Trash-" + uid); ownFolder(own)) return Bin{own, top};
    return std::nullopt;
}

// Percent-encoded as a URL path, as the info file's Path key wants it.
std::string escaped(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            out += char(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

std::string infoText(const fs::path& item, const Bin& bin) {
    const fs::path stored = bin.pathsFrom.empty() ? item : item.lexically_relative(bin.pathsFrom);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + escaped(stored.string()) + "\nDeletionDate=" + date + "\n";
}

// Writes the whole info file; false (and nothing left behind) when it can't.
bool writeInfo(int fd, const std::string& text) {
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        rest.remove_prefix(std::size_t(n));
    }
    return ::fsync(fd) == 0;
}

// Moves without replacing anything already in the Trash: 0, or the error.
int moveInto(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    // A file system without a no-replace rename: a name taken meanwhile is only ever a trashed
    // item of another program, checked just before.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

TrashResult putIn(const fs::path& item, const Bin& bin) {
    const fs::path files = bin.root / "files";
    const fs::path info = bin.root / "info";
    for (const fs::path& folder : {files, info}) {
        if (const int error = ensureFolder(folder, bin.pathsFrom.empty()))
            return refused(refusedFolder(error, folder));
        // Said before anything is written there: a folder that can't take the item at all.
        if (::access(folder.c_str(), W_OK | X_OK) != 0)
            return refused(refusedFolder(errno, folder));
    }
    const std::string base = item.filename().string();
    const std::string text = infoText(item, bin);
    for (int n = 1; n <= kMaxNames; ++n) {
        const std::string name = n == 1 ? base : fmt::format("{}.{}", base, n);
        const fs::path infoFile = info / (name + ".trashinfo");
        // The info file claims the name first; the item follows it.
        const int fd =
            ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return refused(refusedFolder(errno, info));
        }
        const bool written = writeInfo(fd, text);
        const int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlink(infoFile.c_str());
            return refused(refusedFolder(writeError, info));
        }
        const fs::path target = files / name;
        const int error = moveInto(item, target);
        if (error == 0) return {TrashResult::Kind::moved, target, {}};
        ::unlink(infoFile.c_str());
        if (error == EEXIST || error == ENOTEMPTY) continue;
        if (error == ENOENT) return gone();
        if ((error == EACCES || error == EPERM) && ::access(files.c_str(), W_OK | X_OK) == 0)
            return refused(localized("Brisora Recorder isn't allowed to move it out of “%1”.",
                                     {item.parent_path().string()}));
        return refused(refusedFolder(error, files));
    }
    return refused(localized("The Trash already holds too many items named “%1”.",
                             {item.filename().string()}));
}

} // namespace

TrashResult moveToTrash(const fs::path& given, const TrashPlaces& places) {
    fs::path path = given;
    if (path.filename().empty()) path = path.parent_path(); // "take/" names "take"
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return gone();
        return refused(localized("It can't be reached: %1.", {std::strerror(errno)}));
    }
    // The item itself is moved, never what a link names; its folder as it really is.
    std::error_code ec;
    const fs::path folder = fs::canonical(fs::absolute(path, ec).parent_path(), ec);
    const auto device = ec ? std::nullopt : deviceOf(folder);
    if (!device)
        return refused(localized("Its folder can't be reached: %1.",
                                 {ec ? ec.message() : std::strerror(errno)}));
    const fs::path item = folder / path.filename();

    const fs::path dataHome = places.dataHome.empty() ? paths::dataHome() : places.dataHome;
    const fs::path home = dataHome / "Trash";
    if (deviceOfNearest(home) == device) {
        std::error_code made;
        fs::create_directories(dataHome, made);
        if (const int error = ensureFolder(home, true)) return refused(refusedFolder(error, home));
        return putIn(item, {home, {}});
    }
    // Another file system: the Trash at its top.
    if (auto bin = topBin(topOf(folder, *device))) return putIn(item, *bin);
    return refused(localized("The drive it is on has no Trash that Brisora Recorder can use."));
}

} // namespace velmo
