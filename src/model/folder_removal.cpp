#include "model/folder_removal.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace velmo {

namespace {

// Folders nested deeper than this inside a folder of ours were not made by us: left alone.
constexpr int kMaxDepth = 64;

void removeContents(const FolderHandle& folder, int depth) {
    int error = 0;
    for (const std::string& name : folder.names(error)) {
        if (::unlinkat(folder.fd(), name.c_str(), 0) == 0 || errno != EISDIR || depth >= kMaxDepth)
            continue;
        try {
            removeContents(folder.subfolder(name), depth + 1);
        } catch (const std::exception&) {
            continue; // replaced meanwhile by something that isn't a folder: stays
        }
        ::unlinkat(folder.fd(), name.c_str(), AT_REMOVEDIR);
    }
}

} // namespace

void removeFolder(const FolderHandle& folder) {
    if (!folder.valid()) return;
    removeContents(folder, 0);
    // rmdir never follows a link, and only an empty folder goes.
    if (folder.stillAtPath()) ::rmdir(folder.path().c_str());
}

} // namespace velmo
