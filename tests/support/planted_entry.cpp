/*
 * A thread watches a folder through inotify and, when the awaited entry appears, puts a symlink to
 * the victim or a FIFO in its place, inside it or beside it. Plan says when and what; planted_
 * limits this to one success. For a FIFO the same thread keeps reading, so fifoBytes_ counts what
 * was written into it. The thread runs from construction until the destructor stops it.
 */
#include "support/planted_entry.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmo::test {

namespace fs = std::filesystem;

PlantedEntry::PlantedEntry(Plan plan) : plan_(std::move(plan)) {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ >= 0)
        ::inotify_add_watch(inotify_, plan_.watched.c_str(), IN_CREATE | IN_MOVED_TO);
    thread_ = std::thread([this] { run(); });
}

PlantedEntry::~PlantedEntry() {
    // The thread sees the flag after a poll of at most 20 ms. It has to be joined before the
    // descriptors it reads are closed.
    stop_ = true;
    thread_.join();
    if (inotify_ >= 0) ::close(inotify_);
    if (fifoRead_ >= 0) ::close(fifoRead_);
}

// A failure leaves planted_ unset, so a later matching event gets another try.
void PlantedEntry::plant(const fs::path& at) {
    std::error_code ec;
    fs::create_directories(at.parent_path(), ec);
    if (plan_.kind == Kind::link) {
        if (::symlink(plan_.victim.c_str(), at.c_str()) == 0) planted_ = true;
        return;
    }
    if (::mkfifo(at.c_str(), 0666) != 0) return;
    // A reader is there, so a writer opening the FIFO goes on and its bytes can be counted.
    fifoRead_ = ::open(at.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    planted_ = true;
}

fs::path PlantedEntry::movedFolder() const {
    return plan_.watched / (".moved-" + newFolder_);
}

// Moves the real folder aside, then puts a link to the victim under its old name. Whoever goes on
// by path now reaches the victim, while a descriptor opened earlier still leads to the moved
// folder.
void PlantedEntry::swapFolder() {
    const fs::path entry = plan_.watched / newFolder_;
    if (::rename(entry.c_str(), movedFolder().c_str()) != 0) return;
    if (::symlink(plan_.victim.c_str(), entry.c_str()) == 0) planted_ = true;
}

void PlantedEntry::drain() {
    if (fifoRead_ < 0) return;
    char buffer[65536];
    // The descriptor doesn't block: read gives 0 without a writer and -1 when the FIFO is empty,
    // and either ends the loop.
    for (ssize_t n; (n = ::read(fifoRead_, buffer, sizeof buffer)) > 0;)
        fifoBytes_ += n;
}

void PlantedEntry::run() {
    alignas(inotify_event) char events[4096];
    while (!stop_) {
        drain();
        pollfd p{inotify_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const ssize_t n = ::read(inotify_, events, sizeof events);
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            // Records vary in length, as the name's e->len bytes follow the fixed part, so the
            // next one starts after both.
            at += ssize_t(sizeof(inotify_event) + e->len);
            if (planted_ || e->len == 0) continue;
            const std::string name = e->name;
            // Both watches share one queue; the descriptor tells an entry made inside the new
            // folder from one beside it.
            if (plan_.when == When::swappingFolder && watchedFolder_ >= 0 &&
                e->wd == watchedFolder_) {
                swapFolder();
                continue;
            }
            const fs::path entry = plan_.watched / name;
            switch (plan_.when) {
            case When::inNewFolder:
                if (e->mask & IN_ISDIR) plant(entry / plan_.name);
                break;
            case When::swapping:
                // Planting follows only if this unlink removed the file. The planted entry raises
                // an event too, which planted_ makes the loop skip.
                if (name.starts_with(plan_.name) && !(e->mask & IN_ISDIR) &&
                    ::unlink(entry.c_str()) == 0)
                    plant(entry);
                break;
            case When::beside:
                if (name.starts_with(plan_.trigger)) plant(plan_.watched / plan_.name);
                break;
            case When::swappingFolder:
                // Its first entry may be made before the watch is there: looked for once.
                if (watchedFolder_ < 0 && (e->mask & IN_ISDIR) && name.starts_with(plan_.name)) {
                    newFolder_ = name;
                    watchedFolder_ = ::inotify_add_watch(inotify_, entry.c_str(), IN_CREATE);
                    std::error_code ec;
                    if (!fs::is_empty(entry, ec) && !ec) swapFolder();
                }
                break;
            }
        }
    }
    // Picks up bytes written between the last round and the stop.
    drain();
}

// Covers names and contents, going down into folders but not through links to folders. std::hash
// is only sure to repeat within one run, so sums shouldn't be stored.
std::size_t checksumOf(const fs::path& path) {
    std::ostringstream out;
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(path, ec))) {
        for (const auto& e : fs::directory_iterator(path, ec))
            out << e.path().filename().string() << '\n' << checksumOf(e.path()) << '\n';
    } else {
        std::ifstream in(path, std::ios::binary);
        out << in.rdbuf();
    }
    return std::hash<std::string>{}(out.str());
}

} // namespace velmo::test
