/*
 * Checks a sequence's clips, finds the take each one is cut from, and reads and writes the clip
 * list. takeFolder() first tests the folder text itself, then compares real locations on disk.
 * sourcesPath() is built from the clip's id alone, so repeated ids have to be renumbered before
 * private copies are placed by it.
 */
#include "model/sequence_clip.h"

#include "model/json.h"
#include "model/open_beneath.h"
#include "model/project.h"
#include "model/take_path.h"

#include <cmath>
#include <set>
#include <system_error>

namespace velmo {

namespace fs = std::filesystem;

void SequenceClip::validate(double duration) const {
    // Stated as what must hold, so a NaN fails too. In a 10 s take, 9.5 to 10.01 passes, while
    // 9.95 to 10.01 is too short.
    const bool ok = std::isfinite(start) && end - start >= 0.1 && start >= 0 &&
                    std::isfinite(end) && end <= duration + 0.02;
    if (!ok) throw VelmoError("Choose a valid trim of at least 0.1 seconds for %1.", {name});
}

namespace {

// Whether `path` names something strictly below `folder`, both already made absolute.
bool isBelow(const fs::path& path, const fs::path& folder) {
    // Compared step by step rather than as text, so /library/a does not count as below /lib.
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue; // the trailing "" of a folder written with a final slash
        if (p == path.end() || *p != *f) return false;
    }
    for (; p != path.end(); ++p)
        if (!p->empty() && *p != ".") return true;
    return false;
}

bool hasParentStep(const fs::path& path) {
    for (const auto& part : path)
        if (part == "..") return true;
    return false;
}

} // namespace

fs::path SequenceClip::takeFolder(const fs::path& base, const fs::path& library) const {
    const bool absolute = !folder.empty() && folder.front() == '/';
    const fs::path resolved = absolute ? fs::path(folder) : base / folder;
    // System calls end a path at its first NUL, so a folder holding one could open something other
    // than what was checked.
    bool inside = folder.find('\0') == std::string::npos &&
                  (absolute ? !hasParentStep(resolved) : isInsideTake(folder));
    if (inside) {
        // Compared with links followed, so a link inside the library that points elsewhere does
        // not count as inside, and a library reached through a link still holds its takes.
        std::error_code ec1, ec2;
        const fs::path realTake = fs::weakly_canonical(resolved, ec1);
        const fs::path realLib = fs::weakly_canonical(library, ec2);
        // If either path cannot be resolved, both fall back to their plain absolute form, so a
        // resolved path is never compared with an unresolved one.
        inside = !ec1 && !ec2 ? isBelow(realTake, realLib)
                              : isBelow(fs::absolute(resolved).lexically_normal(),
                                        fs::absolute(library).lexically_normal());
    }
    if (!inside) throw VelmoError("The take of the clip “%1” is not in the library.", {name});
    // The path goes back as the clip gives it, not with its links resolved.
    return resolved;
}

std::string SequenceClip::sourcesPath() const {
    return std::string(sourcesFolder) + "/" + id.string();
}

std::string SequenceClip::encodeList(const std::vector<SequenceClip>& clips) {
    return json::encodeRecord(clips);
}

std::vector<SequenceClip> SequenceClip::decodeList(std::string_view bytes) {
    return json::decode<std::vector<SequenceClip>>(bytes);
}

std::optional<std::vector<SequenceClip>> SequenceClip::readList(const Project& take) {
    try {
        const FolderHandle folder = take.openFolder();
        // The check and the read both go through the one open folder, so they concern the same
        // folder even if its path changes meanwhile.
        if (entryBeneath(folder.fd(), kListFile) != BeneathEntry::regularFile) return std::nullopt;
        return decodeList(readFile(folder.fd(), kListFile));
    } catch (const VelmoError&) {
        return std::nullopt;
    }
}

int SequenceClip::renumberRepeatedIds(std::vector<SequenceClip>& clips) {
    std::set<Uuid> seen;
    int renumbered = 0;
    for (SequenceClip& clip : clips) {
        // The first holder keeps its id, and a fresh id is tested in turn before it is accepted.
        // Ids A, B, A leave the first two alone, renumber the third and return 1.
        while (!seen.insert(clip.id).second) {
            clip.id = Uuid::random();
            ++renumbered;
        }
    }
    return renumbered;
}

SequenceClip SequenceClip::fromJson(const Json& j) {
    return json::readStrict<SequenceClip>(j);
}

Json SequenceClip::toJson() const {
    return json::writeFields(*this);
}

} // namespace velmo
