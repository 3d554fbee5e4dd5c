/*
 * Saves a whole file by filling a hidden one in the same folder and renaming it into place. The
 * content is synced before the rename, so the name doesn't come to stand for data that isn't
 * written yet.
 */
#include "platform/files/replace_file.h"

#include "model/file_mode.h"
#include "model/uuid.h"
#include "model/velmo_error.h"
#include "platform/files/new_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo {

namespace {

[[noreturn]] void fail(const std::string& name, int error) {
    throw FileError("Couldn't save “%1”: %2.", {name, std::strerror(error)}, error);
}

} // namespace

void replaceFile(const FolderHandle& folder, const std::string& name, std::string_view bytes) {
    NewFile file;
    for (int tries = 0; tries < 3 && !file.valid(); ++tries)
        file = NewFile::tryCreate(folder, "." + name + "." + Uuid::random().string().substr(0, 8),
                                  0600);
    if (!file.valid()) fail(name, errno);
    // The caller's errno is copied into the parameter before removeName() runs, so cleaning up
    // can't change the reported reason.
    auto abandon = [&](int error) {
        file.removeName();
        fail(name, error);
    };
    if (!giveUserMode(file.fd()) || !file.writeAll(bytes.data(), bytes.size()) ||
        ::fsync(file.fd()) != 0)
        abandon(errno);
    // Another user may have put something of theirs under the hidden name meanwhile: that is
    // never moved into place for ours.
    if (!file.stillNamed()) abandon(EEXIST);
    if (::renameat(folder.fd(), file.name().c_str(), folder.fd(), name.c_str()) != 0)
        abandon(errno);
    // After the rename the hidden name is gone, so this failure has nothing to remove.
    if (!file.close()) fail(name, errno);
    folder.sync();
}

} // namespace velmo
