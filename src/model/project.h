#pragma once

// The handle on one take folder: its document in memory, its name for people and search, and the
// library-wide operations that list, create, duplicate and measure take folders.
//
// Threads: a Project holds no lock; one thread at a time reads and writes it (the application's
// main thread, or the command line's worker). The library operations work on the calling thread.

#include "model/creation_date.h"
#include "model/file_stamp.h"
#include "model/folder_handle.h"
#include "model/project_file.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

class Project {
public:
    using File = ProjectFile;
    using Ptr = std::shared_ptr<Project>;

    // A handle in memory: no title, playhead or metadata. Touches no file.
    Project(std::filesystem::path folder, Recording recording, Edit edit);
    // A handle on a folder from its decoded document.
    Project(std::filesystem::path folder, File file);

    Project(const Project&) = delete;
    Project& operator=(const Project&) = delete;

    // The take folder; also the take's identity.
    const std::filesystem::path& folder() const { return folder_; }
    const std::filesystem::path& id() const { return folder_; }

    Recording recording;
    std::optional<std::string> title;
    std::optional<double> playhead; // source seconds
    std::optional<RecordingMetadata> metadata;
    // project.json as this handle last read or wrote it; save() never replaces another version
    // and keeps this up to date (the document itself stays as it is). Nothing for a handle made
    // in memory. Not stored.
    mutable std::optional<FileStamp> diskStamp;
    // Entries of the edit's lists that load() left out because they could not be read (the file
    // keeps them until the next save). Not stored.
    int unreadableEntries = 0;

    // The editor's document: the one published field. Observers hear of a change before it is
    // made, with the new value.
    const Edit& edit() const { return edit_; }
    void setEdit(Edit next);
    using EditObserver = std::function<void(const Edit& next)>;
    int observeEdit(EditObserver observer);
    void stopObserving(int token);

    std::string displayName() const;
    std::string searchText() const;

    // The take folder as it was opened: on first use (its own name never followed as a link)
    // and kept, so every read and write after reaches that folder whatever becomes of its path.
    // A take read from a path is opened again only if it is still the folder its document came
    // from. Throws VelmoError saying why not. Any thread.
    FolderHandle folderHandle() const;
    // The same for one short read (a library card's picture, a menu): the kept handle when there
    // is one, else the folder opened now under the same checks and not kept, so a library of
    // thousands of takes holds no descriptor per take.
    FolderHandle openFolder() const;

    // voice-clean.m4a in the take folder when that file exists, else nothing.
    std::optional<std::filesystem::path> cleanVoiceURL() const;

    // The document as it would be saved now.
    File file() const;

    // Writes project.json atomically; the previous document stays on any failure. Throws
    // TakeChanged when another program saved the take since this handle read or wrote it.
    // Blocks for seconds at most while another of this user's programs saves the same take.
    void save() const;
    // From now on saves go into this open folder (the take's own, opened when it was made),
    // whatever becomes of the folder's path.
    void saveThrough(FolderHandle folder);
    // Another handle on the same take folder with the document as it is now and the same disk
    // stamp, for a worker to save or copy while this one stays with its thread.
    Ptr sameTake() const;
    // Changes the edit and saves. When another program saved the take since this handle read it,
    // the change is made again on that version, so neither side's work is lost.
    void saveChange(const std::function<void(Edit&)>& change);

    // Copies the take folder beside itself ("A copy", "A copy 2", …) and saves the copy. Reads
    // only the folder folderHandle() gives; on any failure no copy is left. Throws VelmoError.
    Ptr duplicate() const;

    // When the library's still of this take is taken: half the duration, at most 1 s.
    double thumbnailTime() const;

    // Library operations. `library` is the folder that holds the take folders.

    // A take folder that holds a project.json that can't be read, and why: "its project.json
    // is damaged (…)", a clause for a sentence about the take, in the interface language.
    struct Unreadable {
        std::filesystem::path folder;
        std::string reason;
        bool operator==(const Unreadable&) const = default;
    };
    // The clause for a failure of load().
    static std::string unreadableReason(const std::exception& error);

    // Every take whose project.json reads, newest folder first, as summaries (loadSummary).
    // Never fails. Decodes on a few threads of its own and returns when all are done.
    // `unreadable` gets, in the same order, the folders that hold a project.json that could not
    // be read.
    static std::vector<Ptr> all(const std::filesystem::path& library,
                                std::vector<Unreadable>* unreadable = nullptr);

    // The first take of all(), decoding only as far as needed; nothing for an empty library.
    static Ptr newest(const std::filesystem::path& library);

    // Reads one take folder's document; throws DecodeError or VelmoError.
    static Ptr load(const std::filesystem::path& folder);
    // The same as a summary: everything but the recording's cursor, clicks and activity
    // (recording.tracksLeftOut), which are checked entry by entry as load() checks them but not
    // kept, so a take reads as a summary exactly when it loads; in memory bounded by what is kept
    // (take_document.h). What a listing needs; saving it copies the tracks on disk through.
    static Ptr loadSummary(const std::filesystem::path& folder);
    // The take with its tracks: `take` itself when it has them, else its document read again in
    // full. Throws as load().
    static Ptr whole(const Ptr& take);
    // The same from a folder already open; the handle saves through it.
    static Ptr load(const FolderHandle& folder);

    // Creates a new, empty take folder named after the local time, " 2", " 3"… when that name
    // is taken, so two recordings never share a folder.
    static std::filesystem::path newFolder(const std::filesystem::path& library);
    static std::filesystem::path newFolder(const std::filesystem::path& library, Date now);
    // The same, opened as it was made: files written relative to it land in this folder whatever
    // another user who can write the library puts under its name. Throws VelmoError.
    static FolderHandle makeFolder(const std::filesystem::path& library);
    static FolderHandle makeFolder(const std::filesystem::path& library, Date now);

    // What recovery learns of a movie: the size of its first video track (nothing when it has
    // none) and its duration in seconds (not a number when it can't be read).
    struct MovieFacts {
        std::optional<Size> videoSize;
        double duration = 0;
    };
    // The movie `name` in the open take folder: nothing when it can't be opened below that folder
    // or its tracks can't be read.
    using MovieProbe = std::function<std::optional<MovieFacts>(const FolderHandle& folder,
                                                               const std::string& name)>;
    // The first edit of a take made from its recording and the look for new takes.
    using InitialEdit = std::function<Edit(const Recording&, const Style&)>;
    // An interrupted take that recovery could not restore, and why.
    struct RecoveryFailure {
        enum class Reason {
            noVideo, // no readable video of more than half a second: marked, never tried again
            noRoom,  // the disk is full: kept and tried again
            notSaved // its take file couldn't be written otherwise: kept and tried again
        };
        std::string name; // the take folder's name
        Reason reason = Reason::noVideo;
        std::string why = {}; // for notSaved: the sentence of what went wrong, naming the file
        bool operator==(const RecoveryFailure&) const = default;
    };
    struct RecoveryResult {
        int recovered = 0;
        std::vector<RecoveryFailure> failures; // in folder name order
        int failed() const { return int(failures.size()); }
    };

    // Turns interrupted recordings (screen.mov without project.json) back into takes. Folders
    // that a recording holds locked now are passed over. Never fails; a restored take loses its
    // lock and space reserve files (its progress.json stays), nothing else is deleted.
    static RecoveryResult recoverInterrupted(const std::filesystem::path& library,
                                             const Style& style, const MovieProbe& probe,
                                             const InitialEdit& initialEdit);

    // "Velmo yyyy-MM-dd at HH.mm.ss" in local time.
    static std::string folderName(Date when);

    // Bytes on disk of the regular files below a folder; 0 when it can't be walked.
    static std::int64_t size(const std::filesystem::path& folder);

    // Reads one of a take's JSON files (project.json, progress.json) within the caps below.
    // Only regular files are read: a pipe or device planted in a folder would otherwise stall
    // every listing. Throws DecodeError, FileError (EFBIG when over `maxBytes`) or VelmoError.
    static Json readDocument(const std::filesystem::path& file,
                             std::size_t maxBytes = maxDocumentBytes);
    // The same for `name` below an open take folder, never through a link.
    static Json readDocument(const FolderHandle& folder, const std::string& name,
                             std::size_t maxBytes = maxDocumentBytes);

    // The largest project.json the library reads; a bigger one is damaged or hostile. The
    // pointer and activity tracks come to 10 to 20 MiB an hour of recording: this reads what
    // two days of recording write, and bounds the memory a planted file can take.
    static constexpr std::size_t maxDocumentBytes = std::size_t(1) << 30;
    static constexpr int maxDocumentDepth = 64;

private:
    FolderHandle openFolderNow() const;

    std::filesystem::path folder_;
    mutable std::mutex openMutex_;
    mutable FolderHandle opened_; // guarded by openMutex_; when valid, where reads and saves go
    // The folder the document was read from, when it was read by path: opened_ is then opened
    // again only while the path still names it.
    std::optional<FolderHandle::Identity> readFrom_;
    Edit edit_;
    std::vector<std::pair<int, EditObserver>> observers_;
    int nextToken_ = 1;
};

} // namespace velmo
