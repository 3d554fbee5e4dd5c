#include "platform/files/settings.h"

#include "platform/files/file_placement.h"
#include "platform/files/paths.h"
#include "platform/files/settings_notices.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace velmo {
namespace fs = std::filesystem;

namespace {

// Change observers of every store, kept apart from the stores themselves.
struct Observers {
    std::mutex mutex; // guards list and next
    struct Entry {
        const Settings* store;
        int token;
        std::shared_ptr<SettingsObserver> observer;
    };
    std::vector<Entry> list;
    int next = 1;
};

Observers& observers() {
    static Observers* all = new Observers; // never destroyed: stores may outlive statics
    return *all;
}

void notify(const Settings* store, const std::string& key) {
    std::vector<std::shared_ptr<SettingsObserver>> now;
    {
        auto& o = observers();
        std::lock_guard lock(o.mutex);
        for (const auto& e : o.list)
            if (e.store == store) now.push_back(e.observer);
    }
    for (const auto& observer : now)
        (*observer)(key);
}

} // namespace

int observeSettings(const Settings& store, SettingsObserver observer) {
    auto& o = observers();
    std::lock_guard lock(o.mutex);
    int token = o.next++;
    o.list.push_back({&store, token, std::make_shared<SettingsObserver>(std::move(observer))});
    return token;
}

void stopObservingSettings(int token) {
    auto& o = observers();
    std::lock_guard lock(o.mutex);
    std::erase_if(o.list, [token](const auto& e) { return e.token == token; });
}

Settings::Settings(fs::path file) : file_(std::move(file)) {
    std::lock_guard lock(mutex_);
    loadLocked();
}

Settings& Settings::standard() {
    static Settings settings(paths::configDir() / "settings.json");
    return settings;
}

struct Settings::Disk {
    enum class State { missing, read, unreadable } state = State::missing;
    Json values;
    std::string problem;
};

Settings::Disk Settings::readDisk() const {
    Disk disk;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file_, ec))) return disk;
    disk.state = Disk::State::unreadable;
    const std::string where = "The settings file “" + file_.string() + "”";
    try {
        Json j = json::parse(readFile(file_, 16u << 20));
        if (j.is_object()) return {Disk::State::read, std::move(j), {}};
        disk.problem = where + " is damaged (it doesn't hold a JSON object).";
    } catch (const DecodeError& e) {
        disk.problem = where + " is damaged (" + e.what() + ").";
    } catch (const FileError& e) {
        disk.problem = where + " can't be read: " + std::strerror(e.code()) + ".";
    } catch (const VelmoError&) {
        disk.problem = where + " isn't a regular file.";
    }
    return disk;
}

void Settings::loadLocked() {
    Disk disk = readDisk();
    values_ = disk.state == Disk::State::read ? std::move(disk.values) : Json::object();
    unsaved_.clear();
    problem_.reset();
    if (disk.state == Disk::State::unreadable) problem_ = disk.problem;
}

void Settings::reload() {
    {
        std::lock_guard lock(mutex_);
        loadLocked();
    }
    notify(this, "");
}

std::optional<std::string> Settings::problem() const {
    std::lock_guard lock(mutex_);
    return problem_;
}

std::optional<Json> Settings::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end() || it->is_null()) return std::nullopt;
    return *it;
}

bool Settings::getBool(const std::string& key, bool fallback) const {
    std::lock_guard lock(mutex_);
    return json::value<bool>(values_, key.c_str(), fallback);
}

double Settings::getDouble(const std::string& key, double fallback) const {
    std::lock_guard lock(mutex_);
    return json::value<double>(values_, key.c_str(), fallback);
}

std::int64_t Settings::getInt(const std::string& key, std::int64_t fallback) const {
    std::lock_guard lock(mutex_);
    return json::value<std::int64_t>(values_, key.c_str(), fallback);
}

std::string Settings::getString(const std::string& key, const std::string& fallback) const {
    std::lock_guard lock(mutex_);
    return json::value<std::string>(values_, key.c_str(), fallback);
}

namespace {

// Our writers take turns on the settings folder. Bounded: a holder that hangs only costs the
// merge its protection against our own other writers, never the write.
class FolderTurn {
public:
    explicit FolderTurn(const fs::path& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        for (int tries = 0; fd_ >= 0 && tries < 200; ++tries) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~FolderTurn() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderTurn(const FolderTurn&) = delete;
    FolderTurn& operator=(const FolderTurn&) = delete;

private:
    int fd_;
};

// Keeps an unreadable settings file under a free name beside it; never replaces one kept before.
bool keepAside(const fs::path& file) {
    try {
        for (int n = 1; n < 1000; ++n) {
            fs::path kept = file;
            kept += n == 1 ? std::string(".damaged") : ".damaged " + std::to_string(n);
            if (moveWithoutReplacing(file, kept)) return true;
        }
    } catch (const VelmoError&) {
    }
    return false;
}

} // namespace

bool Settings::saveLocked() {
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    const FolderTurn turn(file_.parent_path());
    Disk disk = readDisk();
    Json merged = values_;
    if (disk.state == Disk::State::read) {
        merged = std::move(disk.values);
        for (const std::string& key : unsaved_) {
            if (auto it = values_.find(key); it != values_.end())
                merged[key] = *it;
            else
                merged.erase(key);
        }
    } else if (disk.state == Disk::State::unreadable) {
        // Never write over a file we could not read: the user may want it back.
        if (!keepAside(file_))
            throw VelmoError("Couldn't keep the unreadable “%1” aside, so it was left as it is.",
                             {file_.filename().string()});
    }
    writeJsonFile(file_, merged);
    const bool cameIn = merged != values_;
    values_ = std::move(merged);
    unsaved_.clear();
    problem_.reset();
    return cameIn;
}

template <class Change> void Settings::change(const std::string& key, Change apply) {
    std::exception_ptr unsaved;
    bool cameIn = false;
    {
        std::lock_guard lock(mutex_);
        if (!apply(values_)) return;
        unsaved_.insert(key);
        // The value holds for this process whether or not it can be stored.
        try {
            cameIn = saveLocked();
        } catch (const VelmoError&) {
            unsaved = std::current_exception();
        }
    }
    notify(this, key);
    if (cameIn) notify(this, ""); // what others wrote meanwhile
    if (unsaved) std::rethrow_exception(unsaved);
}

void Settings::set(const std::string& key, Json value) {
    change(key, [&](Json& values) {
        values[key] = std::move(value);
        return true;
    });
}

void Settings::remove(const std::string& key) {
    change(key, [&](Json& values) { return values.erase(key) > 0; });
}

} // namespace velmo
