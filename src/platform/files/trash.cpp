#include "platform/files/trash.h"

#include "model/string_table.h"
#include "platform/files/paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fmt/format.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace velmo {

namespace {

namespace fs = std::filesystem;

// Names tried in one Trash before giving up: "Demo", "Demo.2", … as other desktops name them.
constexpr int kMaxNames = 1000;
constexpr std::string_view kInfoSuffix = ".trashinfo";

// An open folder, closed with the object.
class Folder {
public:
    Folder() = default;
    explicit Folder(int fd) : fd_(fd) {}
    Folder(Folder&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Folder& operator=(Folder&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Folder() {
        if (fd_ >= 0) ::close(fd_);
    }
    int fd() const { return fd_; }
    bool open() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct Bin {
    Folder root;        // holds files/ and info/
    fs::path shownAs;   // its path, for messages and the result
    fs::path pathsFrom; // the folder the info files' paths are relative to; empty: absolute
    bool followLinks;   // only the home Trash, which no one else can write, may use links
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
    case ENAMETOOLONG:
        // Only ever a name: every folder is reached through its own descriptor.
        return localized("Its name is too long for the Trash on this drive.");
    case ENOENT:
        return localized("The Trash folder “%1” was removed while it was being used.",
                         {folder.string()});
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

Folder openFolder(int at, const char* name, bool followLinks) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    return Folder(::openat(at, name, flags));
}

// A folder of `at`, made (0700) when missing and opened; on failure, errno says why.
Folder makeOrOpen(int at, const char* name, bool followLinks) {
    if (::mkdirat(at, name, 0700) != 0 && errno != EEXIST) return {};
    Folder folder = openFolder(at, name, followLinks);
    // A link met where a folder should be.
    if (!folder.open() && errno == ELOOP) errno = ENOTDIR;
    return folder;
}

// Only this user may write in a Trash of theirs on a shared drive: a real folder of theirs that
// nobody else can use.
bool ownedPrivately(const Folder& folder) {
    struct stat st {};
    return folder.open() && ::fstat(folder.fd(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// The top folder's Trash for this user, made when missing; none when there is none to use.
std::optional<Bin> topBin(const fs::path& top, dev_t device) {
    const Folder topFolder = openFolder(AT_FDCWD, top.c_str(), true);
    struct stat st {};
    if (!topFolder.open() || ::fstat(topFolder.fd(), &st) != 0 || st.st_dev != device)
        return std::nullopt;
    const std::string uid = std::to_string(::geteuid());
    // An administrator's shared Trash: a sticky folder of root's, never reached through a link.
    // One of any other user could hand their owner every item put in it.
    if (Folder shared = openFolder(topFolder.fd(), ".Trash", false);
        shared.open() && ::fstat(shared.fd(), &st) == 0 && S_ISDIR(st.st_mode) &&
        (st.st_mode & S_ISVTX) && st.st_uid == 0) {
        if (Folder own = makeOrOpen(shared.fd(), uid.c_str(), false); ownedPrivately(own))
            return Bin{std::move(own), top / ".Trash" / uid, top, false};
    }
    const std::string name = ".Trash-" + uid;
    if (Folder own = makeOrOpen(topFolder.fd(), name.c_str(), false); ownedPrivately(own))
        return Bin{std::move(own), top / name, top, false};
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
    return untranslated("[Trash Info]\nPath=") + escaped(stored.string()) +
           "\nDeletionDate=" + date + "\n";
}

// Writes the whole info file; false (and errno) when it can't.
bool writeInfo(int fd, const std::string& text) {
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return false;
        rest.remove_prefix(std::size_t(n));
    }
    return ::fsync(fd) == 0;
}

// The name of the n-th try in the Trash. The info file's name adds its suffix to it, so both fit
// the drive's longest name; a longer one is cut on a character's boundary (the info file keeps
// the whole original path).
std::string entryName(const std::string& base, int n, long longest) {
    const std::string suffix = n == 1 ? std::string() : fmt::format(".{}", n);
    const long room = longest - long(kInfoSuffix.size() + suffix.size());
    std::string name = base;
    if (room > 0 && long(name.size()) > room) {
        std::size_t cut = std::size_t(room);
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return name + suffix;
}

// Moves without replacing anything already in the Trash: 0, or the error.
int moveInto(int fromFolder, const std::string& from, int toFolder, const std::string& to) {
    if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    // A file system without a no-replace rename: a name taken meanwhile is only ever a trashed
    // item of another program, checked just before.
    struct stat st {};
    if (::fstatat(toFolder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0 ? 0 : errno;
}

long longestName(const Folder& folder) {
    const long n = ::fpathconf(folder.fd(), _PC_NAME_MAX);
    return n > 0 ? n : long(NAME_MAX);
}

bool stillThere(int folder, const std::string& name) {
    struct stat st {};
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

TrashResult putIn(const Folder& from, const fs::path& item, const Bin& bin,
                  const TrashPlaces& places) {
    const fs::path filesPath = bin.shownAs / "files";
    const fs::path infoPath = bin.shownAs / "info";
    const Folder files = makeOrOpen(bin.root.fd(), "files", bin.followLinks);
    if (!files.open()) return refused(refusedFolder(errno, filesPath));
    const Folder info = makeOrOpen(bin.root.fd(), "info", bin.followLinks);
    if (!info.open()) return refused(refusedFolder(errno, infoPath));
    // Said before anything is written there: a folder that can't take the item at all.
    for (const auto& [folder, path] : {std::pair{&files, &filesPath}, std::pair{&info, &infoPath}})
        if (::faccessat(folder->fd(), ".", W_OK | X_OK, AT_EACCESS) != 0)
            return refused(refusedFolder(errno, *path));

    const std::string base = item.filename().string();
    const long longest = std::min(longestName(info), longestName(files));
    const std::string text = infoText(item, bin);
    for (int n = 1; n <= kMaxNames; ++n) {
        const std::string name = entryName(base, n, longest);
        const std::string infoName = name + std::string(kInfoSuffix);
        // The info file claims the name first; the item follows it.
        const int fd = ::openat(info.fd(), infoName.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return refused(refusedFolder(errno, infoPath));
        }
        const bool written = writeInfo(fd, text);
        const int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlinkat(info.fd(), infoName.c_str(), 0);
            return refused(refusedFolder(writeError, infoPath));
        }
        if (places.beforeMove) places.beforeMove();
        const int error = moveInto(from.fd(), base, files.fd(), name);
        if (error == 0) return {TrashResult::Kind::moved, filesPath / name, {}};
        ::unlinkat(info.fd(), infoName.c_str(), 0);
        if (error == EEXIST || error == ENOTEMPTY) continue;
        // Either side may be what is missing: the Trash's folder removed meanwhile is no move.
        if (error == ENOENT && !stillThere(from.fd(), base)) return gone();
        if ((error == EACCES || error == EPERM) &&
            ::faccessat(files.fd(), ".", W_OK | X_OK, AT_EACCESS) == 0)
            return refused(localized("Brisora Recorder isn't allowed to move it out of “%1”.",
                                     {item.parent_path().string()}));
        return refused(refusedFolder(error, filesPath));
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
    // The item itself is moved, never what a link names; its folder as it really is, held open
    // so every step below happens in that folder.
    std::error_code ec;
    const fs::path folderPath = fs::canonical(fs::absolute(path, ec).parent_path(), ec);
    const Folder folder = ec ? Folder() : openFolder(AT_FDCWD, folderPath.c_str(), false);
    if (!folder.open() || ::fstat(folder.fd(), &st) != 0)
        return refused(localized("Its folder can't be reached: %1.",
                                 {ec ? ec.message() : std::strerror(errno)}));
    const dev_t device = st.st_dev;
    const fs::path item = folderPath / path.filename();

    const fs::path dataHome = places.dataHome.empty() ? paths::dataHome() : places.dataHome;
    const fs::path home = dataHome / "Trash";
    if (deviceOfNearest(home) == device) {
        std::error_code made;
        fs::create_directories(dataHome, made);
        Folder homeFolder = makeOrOpen(AT_FDCWD, home.c_str(), true);
        if (!homeFolder.open()) return refused(refusedFolder(errno, home));
        return putIn(folder, item, Bin{std::move(homeFolder), home, {}, true}, places);
    }
    // Another file system: the Trash at its top.
    if (auto bin = topBin(topOf(folderPath, device), device))
        return putIn(folder, item, *bin, places);
    return refused(localized("The drive it is on has no Trash that Brisora Recorder can use."));
}

} // namespace velmo
