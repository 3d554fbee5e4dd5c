/*
 * Holds one take in memory and moves it to and from project.json in the take's folder. Loading
 * notes a stamp of the file, and saving hands that stamp to the writer, so a change made by
 * another program surfaces as TakeChanged. A take loaded by path remembers the folder's identity
 * and opens the folder again on first use, while one loaded from a handle keeps that handle.
 * openMutex_ guards the kept handle; the other fields have no lock here.
 */
#include "model/project.h"

#include "model/date_text.h"
#include "model/folder_copy.h"
#include "model/folder_removal.h"
#include "model/json.h"
#include "model/open_beneath.h"
#include "model/project_write.h"
#include "model/regular_file.h"
#include "model/take_document.h"
#include "model/unicode_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace velmo {

namespace fs = std::filesystem;

Project::Project(fs::path folder, Recording recording_, Edit edit)
    : recording(std::move(recording_)), folder_(std::move(folder)), edit_(std::move(edit)) {}

Project::Project(fs::path folder, File file)
    : recording(std::move(file.recording)), title(std::move(file.title)), playhead(file.playhead),
      metadata(std::move(file.metadata)), folder_(std::move(folder)), edit_(std::move(file.edit)) {}

// Observers run before the edit is replaced: they get the new one as argument while the take still
// holds the old. If one throws, the old edit stays. An observer must not add or remove observers,
// since the list is being walked.
void Project::setEdit(Edit next) {
    for (const auto& [token, observer] : observers_)
        observer(next);
    edit_ = std::move(next);
}

int Project::observeEdit(EditObserver observer) {
    // The stored token is the one returned. Tokens count up and are not used again, so stopping an
    // old one twice does no harm.
    observers_.emplace_back(nextToken_, std::move(observer));
    return nextToken_++;
}

void Project::stopObserving(int token) {
    std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
}

// Takes the first that has text: the trimmed title, the folder's creation date, the folder's name.
// A title of blanks counts as none.
std::string Project::displayName() const {
    if (title) {
        std::string t = text::trimmed(*title);
        if (!t.empty()) return t;
    }
    if (auto made = creationDate(folder_)) {
        std::string t = dateTimeText(*made);
        if (!t.empty()) return t;
    }
    return folder_.filename().string();
}

// The folder's name is included even when a title is shown, so either finds the take. The spaces
// keep the end of one part from running into the next.
std::string Project::searchText() const {
    std::string out = displayName();
    out += ' ';
    out += folder_.filename().string();
    out += ' ';
    if (metadata) out += metadata->summary;
    out += ' ';
    if (metadata) out += metadata->chapters;
    for (const auto& caption : edit_.captions) {
        out += ' ';
        out += caption.text;
    }
    return out;
}

// A copy of what is stored in project.json, used by save() and sameTake(). A new stored field has
// to be added both here and in the constructor taking a File, or it is lost on the way.
Project::File Project::file() const {
    File f;
    f.recording = recording;
    f.edit = edit_;
    f.title = title;
    f.metadata = metadata;
    f.playhead = playhead;
    return f;
}

std::optional<fs::path> Project::cleanVoiceURL() const {
    const fs::path file = folder_ / "voice-clean.m4a";
    std::error_code ec;
    if (!fs::exists(file, ec)) return std::nullopt;
    return file;
}

FolderHandle Project::folderHandle() const {
    const std::lock_guard lock(openMutex_);
    // Opened under the lock, so two threads can't both open it. If opening throws, the handle
    // stays invalid and the next call tries again.
    if (!opened_.valid()) opened_ = openFolderNow();
    return opened_;
}

// Unlike folderHandle(), does not keep a handle it had to open, so the take itself goes on holding
// no descriptor.
FolderHandle Project::openFolder() const {
    {
        const std::lock_guard lock(openMutex_);
        if (opened_.valid()) return opened_;
    }
    return openFolderNow();
}

FolderHandle Project::openFolderNow() const {
    FolderHandle folder = FolderHandle::openEntry(folder_);
    // Only a take read by path has readFrom_ set; otherwise there is nothing to compare with.
    if (readFrom_ && folder.identity() != *readFrom_)
        throw VelmoError("The take “%1” was replaced by another folder since it was read, so it "
                         "isn't opened.",
                         {folder_.filename().string()});
    return folder;
}

// From here on folderHandle() returns this handle as it is, without the identity check in
// openFolderNow().
void Project::saveThrough(FolderHandle folder) {
    const std::lock_guard lock(openMutex_);
    opened_ = std::move(folder);
}

// The copy gets the same stamp, so its save notices the same outside changes, and the same
// identity or open handle. Observers are not carried over.
Project::Ptr Project::sameTake() const {
    auto copy = std::make_shared<Project>(folder_, file());
    copy->diskStamp = diskStamp;
    copy->unreadableEntries = unreadableEntries;
    copy->readFrom_ = readFrom_;
    const std::lock_guard lock(openMutex_);
    copy->opened_ = opened_;
    return copy;
}

void Project::save() const {
    // The new stamp replaces the old one, or the next save would take this write for another
    // program's. If writing throws, the old stamp stays.
    diskStamp = writeProjectFile(folderHandle(), file(), diskStamp);
}

// Runs `change` on the edit in memory and again on a freshly read one after each conflict, up to
// four times in all. It must therefore work only from the edit it is given and bear being
// repeated.
void Project::saveChange(const std::function<void(Edit&)>& change) {
    Edit next = edit_;
    change(next);
    setEdit(std::move(next));
    for (int tries = 0;; ++tries) {
        try {
            save();
            return;
        } catch (const TakeChanged&) {
            // A program that keeps saving wins after a few rounds; this one then says so.
            if (tries == 3) throw;
        }
        // The state on disk wins: other unsaved changes in this object give way to it, and only
        // `change` is put on top.
        Ptr fresh = load(folder_);
        Edit theirs = fresh->edit();
        change(theirs);
        setEdit(std::move(theirs));
        recording = std::move(fresh->recording);
        title = std::move(fresh->title);
        playhead = fresh->playhead;
        metadata = std::move(fresh->metadata);
        // Without the fresh stamp the next round would meet the same conflict again.
        diskStamp = fresh->diskStamp;
    }
}

Json Project::readDocument(const fs::path& file, std::size_t maxBytes) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw DecodeError("not a regular file");
    return json::parse(readFile(file, maxBytes), maxBytes, maxDocumentDepth);
}

Json Project::readDocument(const FolderHandle& folder, const std::string& name,
                           std::size_t maxBytes) {
    // A link is no more the take's document than a pipe or a device.
    if (entryBeneath(folder.fd(), name) != BeneathEntry::regularFile)
        throw DecodeError("not a regular file");
    return json::parse(readFile(folder.fd(), name, maxBytes), maxBytes, maxDocumentDepth);
}

std::string Project::unreadableReason(const std::exception& error) {
    // A FileError means the file could not be read, with EFBIG standing for the size limit. Other
    // errors, such as readTake() finding a link in the file's place, are reported as damage.
    if (const auto* file = dynamic_cast<const FileError*>(&error)) {
        if (file->code() == EFBIG)
            return localized("its project.json is larger than the %1 MB Brisora Recorder reads",
                             {std::to_string(maxDocumentBytes >> 20)});
        return localized("its project.json can't be opened (%1)", {std::strerror(file->code())});
    }
    return localized("its project.json is damaged (%1)", {error.what()});
}

Project::Ptr Project::load(const fs::path& folder) {
    const FolderHandle opened = FolderHandle::openEntry(folder);
    Ptr take = load(opened);
    // A listing holds no descriptor per take: the first use opens the folder again, if it is
    // still this one.
    take->opened_ = {};
    take->readFrom_ = opened.identity();
    return take;
}

namespace {

// project.json below the open take folder, read as `how` says.
ProjectFile readTake(const FolderHandle& folder, TakeRead how) {
    constexpr const char* document = "project.json";
    const RegularFile file(folder.fd(), document);
    // A link in its place is no document, as a pipe or a device is not.
    if (file.error() == EINVAL || file.error() == ELOOP) throw DecodeError("not a regular file");
    if (!file.valid())
        throw FileError("Couldn't read “%1”: %2.", {document, std::strerror(file.error())},
                        file.error());
    if (file.size() > Project::maxDocumentBytes)
        throw FileError("Couldn't read “%1”: %2.", {document, std::strerror(EFBIG)}, EFBIG);
    // Reads the descriptor that passed the checks above, so a file put under the name since then
    // is not the one read.
    return readTakeDocument(file.fd(), document, how);
}

} // namespace

Project::Ptr Project::loadSummary(const fs::path& folder) {
    json::SkippedEntries skipped;
    // Read through the folder opened here, and remembered as what was read: a later open of the
    // take is refused if another folder was put under its name meanwhile.
    const FolderHandle opened = FolderHandle::openEntry(folder);
    // Stamped before reading: a write that falls in between leaves an old stamp, and the next save
    // notices. Stamped afterwards, that newer file would pass for the one read.
    auto stamp = FileStamp::at(opened.fd(), "project.json");
    auto take = std::make_shared<Project>(folder, readTake(opened, TakeRead::summary));
    take->unreadableEntries = skipped.count();
    take->diskStamp = stamp;
    take->readFrom_ = opened.identity();
    return take;
}

// Returns the same object when the tracks are already there, and null for null. Otherwise it reads
// the disk again into a new take, so unsaved changes in the summary are not carried over.
Project::Ptr Project::whole(const Ptr& take) {
    if (!take || !take->recording.tracksLeftOut) return take;
    return load(take->folderHandle());
}

Project::Ptr Project::load(const FolderHandle& folder) {
    json::SkippedEntries skipped;
    auto stamp = FileStamp::at(folder.fd(), "project.json");
    auto take = std::make_shared<Project>(folder.path(), readTake(folder, TakeRead::whole));
    take->unreadableEntries = skipped.count();
    take->diskStamp = stamp;
    take->opened_ = folder;
    return take;
}

// Half the duration, at most one second: 10 s gives 1, 1.2 s gives 0.6. A negative duration gives
// 0, and so does one that isn't finite, which clamp() could pass on as NaN.
double Project::thumbnailTime() const {
    double half = recording.duration / 2;
    return std::isfinite(half) ? std::clamp(half, 0.0, 1.0) : 0.0;
}

// Copies the files, so the new take starts from what was last saved. For a folder "Demo" the names
// tried are "Demo copy", "Demo copy 2" and so on.
Project::Ptr Project::duplicate() const {
    const std::string base = folder_.filename().string();
    const FolderHandle from = folderHandle();
    const FolderHandle parent = FolderHandle::open(folder_.parent_path());
    // Made new and opened as it was made: the copy goes into this folder whatever another user
    // who can write the library puts under its name.
    FolderHandle target = parent.newSubfolder(base + " copy");
    for (int n = 2; !target.valid(); ++n)
        target = parent.newSubfolder(fmt::format("{} copy {}", base, n));
    try {
        copyFolderContents(from, target);
        Ptr copy = load(target);
        // Built from the original's shown name, so the copy of an untitled take gets a title too.
        copy->title = displayName() + " copy";
        copy->save();
        return copy;
    } catch (...) {
        // A half copy holding screen.mov would look like an interrupted take, and one that
        // doesn't decode is no take the user asked for.
        removeFolder(target);
        throw;
    }
}

} // namespace velmo
