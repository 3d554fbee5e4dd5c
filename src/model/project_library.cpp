/*
 * Lists the take folders of a library, names and makes new ones, and measures their size. Listing
 * collects the directory's entries by creation date, then reads a summary of each: all() shares
 * the reading among threads, while newest() stops at the first that succeeds. The newFolder()
 * overloads go through makeFolder() and keep only the path of the handle it returns. Nothing is
 * remembered between calls, so each listing walks the directory again.
 */
#include "model/project.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fmt/format.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace velmo {

namespace fs = std::filesystem;

namespace {

struct Entry {
    fs::path folder;
    std::optional<Date> made;
};

// The library's entries, newest first; an unknown date counts as the earliest, and equal dates
// keep the listing order.
std::vector<Entry> entriesNewestFirst(const fs::path& library) {
    std::vector<Entry> entries;
    std::error_code ec;
    fs::directory_iterator it(library, ec);
    if (ec) return {};
    // A walk that fails midway keeps the entries found so far.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        entries.push_back({it->path(), creationDate(it->path())});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // Two undated entries compare false both ways, which makes them equal, as the sort
        // requires.
        if (!b.made) return a.made.has_value();
        return a.made && *a.made > *b.made;
    });
    return entries;
}

// A summary; unreadable or undecodable: not a take as far as the library goes, but `why` says
// why.
Project::Ptr tryLoad(const fs::path& folder, std::string* why = nullptr) {
    // Caught here because an exception leaving one of the threads in all() would end the program.
    try {
        return Project::loadSummary(folder);
    } catch (const std::exception& e) {
        if (why) *why = Project::unreadableReason(e);
        return nullptr;
    }
}

} // namespace

std::vector<Project::Ptr> Project::all(const fs::path& library,
                                       std::vector<Unreadable>* unreadable) {
    const std::vector<Entry> entries = entriesNewestFirst(library);
    // Decoding dominates a large library; a few threads share it, each taking the next entry.
    std::vector<Ptr> loaded(entries.size());
    std::vector<std::string> reasons(entries.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // fetch_add hands out each index once, so no two threads write the same slot and neither
        // vector needs a lock.
        for (std::size_t i; (i = next.fetch_add(1)) < entries.size();)
            loaded[i] = tryLoad(entries[i].folder, &reasons[i]);
    };
    // The count includes the calling thread: 200 entries on 8 cores give min(8, 3) = 3, so two
    // threads start. Under 128 entries, or with an unknown core count (0), the caller works alone.
    const std::size_t helpers = std::min<std::size_t>(
        std::min(std::thread::hardware_concurrency(), 8u), entries.size() / 64);
    {
        // Leaving this block joins the threads, so the results are complete before they are read
        // below.
        std::vector<std::jthread> pool;
        try {
            for (std::size_t w = 1; w < helpers; ++w)
                pool.emplace_back(work);
        } catch (const std::system_error&) {
            // No more threads to be had: those that started, and this one, do the rest.
        }
        work();
    }
    // Must run before the erase below, while indexes still match the entries. A folder without
    // project.json is not reported.
    if (unreadable) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            std::error_code ec;
            if (!loaded[i] &&
                fs::exists(fs::symlink_status(entries[i].folder / "project.json", ec)))
                unreadable->push_back({entries[i].folder, std::move(reasons[i])});
        }
    }
    std::erase(loaded, nullptr);
    return loaded;
}

Project::Ptr Project::newest(const fs::path& library) {
    for (const Entry& e : entriesNewestFirst(library))
        if (auto take = tryLoad(e.folder)) return take;
    return nullptr;
}

std::string Project::folderName(Date when) {
    // Whole seconds only: two dates within one second can share a name, which makeFolder()
    // resolves by number.
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, "Velmo %Y-%m-%d at %H.%M.%S", &local);
    return text;
}

fs::path Project::newFolder(const fs::path& library) {
    return makeFolder(library).path();
}

fs::path Project::newFolder(const fs::path& library, Date now) {
    return makeFolder(library, now).path();
}

FolderHandle Project::makeFolder(const fs::path& library) {
    return makeFolder(library, std::chrono::system_clock::now());
}

FolderHandle Project::makeFolder(const fs::path& library, Date now) {
    std::error_code ec;
    fs::create_directories(library, ec);
    if (ec)
        throw VelmoError("Couldn't create the library folder “%1”: %2.",
                         {library.string(), ec.message()});
    const FolderHandle parent = FolderHandle::open(library);
    const std::string base = folderName(now);
    // Created exclusively: a second recording in the same second gets a folder of its own.
    for (int n = 1;; ++n) {
        // With the base name and " 2" taken, n = 3 tries " 3".
        const std::string name = n == 1 ? base : fmt::format("{} {}", base, n);
        FolderHandle folder = parent.newSubfolder(name);
        if (folder.valid()) return folder;
    }
}

std::int64_t Project::size(const fs::path& folder) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return 0;
    std::int64_t total = 0;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // st_blocks counts 512-byte units whatever the file system's block size, so a sparse file
        // adds only what is allocated.
        total += std::int64_t(st.st_blocks) * 512;
    }
    return total;
}

} // namespace velmo
