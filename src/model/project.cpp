#include "model/project.h"

#include "model/date_text.h"
#include "model/project_write.h"
#include "model/unicode_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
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

void Project::setEdit(Edit next) {
    for (const auto& [token, observer] : observers_)
        observer(next);
    edit_ = std::move(next);
}

int Project::observeEdit(EditObserver observer) {
    observers_.emplace_back(nextToken_, std::move(observer));
    return nextToken_++;
}

void Project::stopObserving(int token) {
    std::erase_if(observers_, [token](const auto& entry) { return entry.first == token; });
}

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

void Project::save() const {
    diskStamp = writeProjectFile(folder_, file(), diskStamp);
}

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
        Ptr fresh = load(folder_);
        Edit theirs = fresh->edit();
        change(theirs);
        setEdit(std::move(theirs));
        recording = std::move(fresh->recording);
        title = std::move(fresh->title);
        playhead = fresh->playhead;
        metadata = std::move(fresh->metadata);
        diskStamp = fresh->diskStamp;
    }
}

void writeProjectFile(const fs::path& folder, const ProjectFile& file) {
    writeFileAtomically(folder / "project.json", file.encode());
}

TakeChanged::TakeChanged()
    : VelmoError("Another program saved this take meanwhile, so it wasn't saved over.") {}

std::optional<FileStamp> writeProjectFile(const fs::path& folder, const ProjectFile& file,
                                          const std::optional<FileStamp>& expected) {
    const fs::path target = folder / "project.json";
    const std::string bytes = file.encode();
    // Writers of one take, in any process, take turns here so that no save slips in between
    // the check and the write. A folder that can't be opened fails in the write below.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct Unlock {
        int fd;
        ~Unlock() {
            if (fd >= 0) ::close(fd); // closing drops the lock
        }
    } unlock{dir};
    if (dir >= 0) {
        while (::flock(dir, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    if (expected && FileStamp::of(target) != *expected) throw TakeChanged();
    writeFileAtomically(target, bytes);
    return FileStamp::of(target);
}

void removeStaleProjectWrites(const fs::path& folder) {
    // writeFileAtomically names its temporary ".project.json." plus six characters.
    constexpr std::string_view prefix = ".project.json.";
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
}

Json Project::readDocument(const fs::path& file, std::size_t maxBytes) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw DecodeError("not a regular file");
    return json::parse(readFile(file, maxBytes), maxBytes, maxDocumentDepth);
}

std::string Project::unreadableReason(const std::exception& error) {
    if (const auto* file = dynamic_cast<const FileError*>(&error)) {
        if (file->code() == EFBIG)
            return localized("its project.json is larger than the %1 MB Brisora Recorder reads",
                             {std::to_string(maxDocumentBytes >> 20)});
        return localized("its project.json can't be opened (%1)", {std::strerror(file->code())});
    }
    return localized("its project.json is damaged (%1)", {error.what()});
}

Project::Ptr Project::load(const fs::path& folder) {
    json::SkippedEntries skipped;
    // Taken before reading: a save that lands in between then shows as a change, never the reverse.
    auto stamp = FileStamp::of(folder / "project.json");
    auto take =
        std::make_shared<Project>(folder, json::read<File>(readDocument(folder / "project.json")));
    take->unreadableEntries = skipped.count();
    take->diskStamp = stamp;
    return take;
}

double Project::thumbnailTime() const {
    double half = recording.duration / 2;
    return std::isfinite(half) ? std::clamp(half, 0.0, 1.0) : 0.0;
}

namespace {

// `sentence` names the action with %1 for the file and %2 for the reason.
[[noreturn]] void failFile(const char* sentence, const fs::path& path, const std::error_code& ec) {
    throw VelmoError(sentence, {path.filename().string(), ec.message()});
}

// Creates `folder` only when nothing is there yet. False when the name is taken.
bool makeFresh(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0777) == 0) return true;
    if (errno == EEXIST) return false;
    failFile(textKey("Couldn't create the folder “%1”: %2."), folder,
             std::error_code(errno, std::generic_category()));
}

} // namespace

Project::Ptr Project::duplicate() const {
    const fs::path parent = folder_.parent_path();
    const std::string base = folder_.filename().string();
    fs::path target = parent / (base + " copy");
    for (int n = 2; !makeFresh(target); ++n)
        target = parent / fmt::format("{} copy {}", base, n);

    std::error_code ec;
    fs::copy(folder_, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        // A half copy holding screen.mov would look like an interrupted take; the folder is
        // this call's own, so it goes.
        std::error_code ignored;
        fs::remove_all(target, ignored);
        failFile(textKey("Couldn't copy “%1”: %2."), folder_, ec);
    }
    auto copy = load(target);
    copy->title = displayName() + " copy";
    copy->save();
    return copy;
}

} // namespace velmo
