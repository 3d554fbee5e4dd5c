#include "model/file_mode.h"
#include "model/interrupted_takes.h"
#include "model/json.h"
#include "model/open_beneath.h"
#include "model/project.h"
#include "model/regular_file.h"
#include "model/take_document.h"
#include "model/take_files.h"
#include "model/take_lock.h"
#include "model/velmo_error.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace velmo {

namespace fs = std::filesystem;

namespace {

bool isThere(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// The marker is only a name: never create it through a link another user planted, nor block on
// a FIFO. Whatever already stands under the name marks the folder as well.
void markUnrecoverable(const FolderHandle& folder) {
    const int fd = openBeneath(folder.fd(), ".unrecoverable",
                               O_WRONLY | O_CREAT | O_EXCL | O_NONBLOCK, newFileMode());
    if (fd >= 0) ::close(fd);
}

// A probe that throws counts as one that could not read the movie.
std::optional<Project::MovieFacts> facts(const Project::MovieProbe& probe,
                                         const FolderHandle& folder, const std::string& movie) {
    try {
        return probe(folder, movie);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The checkpoint when it reads, else a plain recording; the movie's facts win either way. A link
// in the checkpoint's place is no checkpoint: what it names is never read into the take.
Recording rebuild(const FolderHandle& folder, Size pixelSize, double duration,
                  const Project::MovieProbe& probe) {
    Recording r;
    try {
        const RegularFile checkpoint(folder.fd(), "progress.json");
        if (!checkpoint.valid()) throw DecodeError("not a regular file");
        r = readRecordingDocument(checkpoint.fd(), "progress.json");
    } catch (const std::exception&) {
        r = Recording{};
    }
    if (r.hasCamera) {
        auto camera = facts(probe, folder, "camera.mov");
        if (!camera || !(camera->duration > 0)) r.hasCamera = false;
    }
    r.duration = duration;
    r.pixelSize = pixelSize;
    return r;
}

} // namespace

std::vector<fs::path> interruptedTakes(const fs::path& library) {
    std::vector<fs::path> entries;
    std::error_code ec;
    fs::directory_iterator it(library, ec);
    if (ec) return entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& folder = it->path();
        if (!isThere(folder / "screen.mov") || isThere(folder / "project.json") ||
            isThere(folder / ".unrecoverable"))
            continue;
        // A recording running now still writes here.
        if (TakeLock::isHeld(folder)) continue;
        entries.push_back(folder);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

Project::RecoveryResult Project::recoverInterrupted(const fs::path& library, const Style& style,
                                                    const MovieProbe& probe,
                                                    const InitialEdit& initialEdit) {
    using Reason = RecoveryFailure::Reason;
    RecoveryResult result;
    for (const fs::path& found : interruptedTakes(library)) {
        const std::string name = found.filename().string();
        // The take's one open by path, as a folder of ours and never through a link: every file
        // is read and written in this folder whatever is put under its name meanwhile.
        FolderHandle folder;
        try {
            folder = FolderHandle::openOwn(found);
        } catch (const std::exception&) {
            continue; // no interrupted take of this user's
        }
        auto movie = facts(probe, folder, "screen.mov");
        if (!movie || !movie->videoSize || !(movie->duration > 0.5)) {
            markUnrecoverable(folder);
            result.failures.push_back({name, Reason::noVideo});
            continue;
        }
        try {
            Recording recording = rebuild(folder, *movie->videoSize, movie->duration, probe);
            Project take(found, recording, initialEdit(recording, style));
            take.saveThrough(folder);
            take.save();
            ++result.recovered;
            // The take is whole now. Its checkpoint stays as the recording left it; only our
            // lock and the space held while recording, which no take keeps, go.
            ::unlinkat(folder.fd(), TakeLock::fileName, 0);
            ::unlinkat(folder.fd(), kSpaceReserveFile, 0);
        } catch (const FileError& e) {
            // Tried again at the next start.
            const bool full = e.code() == ENOSPC || e.code() == EDQUOT;
            if (full)
                result.failures.push_back({name, Reason::noRoom, {}});
            else
                result.failures.push_back({name, Reason::notSaved, e.what()});
        } catch (const VelmoError& e) {
            result.failures.push_back({name, Reason::notSaved, e.what()});
        } catch (const std::exception&) {
            result.failures.push_back({name, Reason::notSaved, {}});
        }
    }
    return result;
}

} // namespace velmo
