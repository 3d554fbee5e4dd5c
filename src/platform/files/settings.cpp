#include "platform/files/settings.h"

#include "model/json.h"
#include "model/lock_file.h"
#include "model/owner_only_file.h"
#include "model/string_table.h"
#include "platform/files/file_placement.h"
#include "platform/files/paths.h"
#include "platform/files/settings_notices.h"
#include "platform/process/log.h"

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

Settings::~Settings() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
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
    const std::string where = file_.string();
    try {
        Json j = json::parse(readFile(file_, 16u << 20));
        if (j.is_object()) return {Disk::State::read, std::move(j), {}};
        disk.problem = localized(
            "The settings file “%1” is damaged (it doesn't hold a JSON object).", {where});
    } catch (const DecodeError& e) {
        disk.problem = localized("The settings file “%1” is damaged (%2).", {where, e.what()});
    } catch (const FileError& e) {
        disk.problem = localized("The settings file “%1” can't be read: %2.",
                                 {where, std::strerror(e.code())});
    } catch (const VelmoError&) {
        disk.problem = localized("The settings file “%1” isn't a regular file.", {where});
    }
    return disk;
}

Settings::Settings(fs::path file)
    : file_(std::move(file)), values_(std::make_unique<Json>(Json::object())) {
    std::lock_guard lock(mutex_);
    Disk disk = readDisk();
    takeInLocked(disk, false);
}

bool Settings::takeInLocked(Disk& disk, bool keepWhenMissing) {
    problem_.reset();
    if (disk.state == Disk::State::unreadable) problem_ = disk.problem;
    // A file caught half written by hand, or damaged, takes nothing away.
    const bool keep = disk.state == Disk::State::unreadable ||
                      (disk.state == Disk::State::missing && keepWhenMissing);
    Json now = disk.state == Disk::State::read ? std::move(disk.values)
               : keep                          ? *values_
                                               : Json::object();
    for (const std::string& key : unsaved_) {
        if (auto it = values_->find(key); it != values_->end())
            now[key] = *it;
        else
            now.erase(key);
    }
    const bool changed = now != *values_;
    *values_ = std::move(now);
    return changed;
}

void Settings::reload() {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        Disk disk = readDisk();
        changed = takeInLocked(disk, false);
    }
    if (changed) notify(this, "");
}

std::optional<std::string> Settings::problem() const {
    std::lock_guard lock(mutex_);
    return problem_;
}

std::optional<Json> Settings::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_->find(key);
    if (it == values_->end() || it->is_null()) return std::nullopt;
    return *it;
}

bool Settings::getBool(const std::string& key, bool fallback) const {
    std::lock_guard lock(mutex_);
    return json::value<bool>(*values_, key.c_str(), fallback);
}

double Settings::getDouble(const std::string& key, double fallback) const {
    std::lock_guard lock(mutex_);
    return json::value<double>(*values_, key.c_str(), fallback);
}

std::int64_t Settings::getInt(const std::string& key, std::int64_t fallback) const {
    std::lock_guard lock(mutex_);
    return json::value<std::int64_t>(*values_, key.c_str(), fallback);
}

std::string Settings::getString(const std::string& key, const std::string& fallback) const {
    std::lock_guard lock(mutex_);
    return json::value<std::string>(*values_, key.c_str(), fallback);
}

namespace {

// Beside settings.json; owner-only, made once and kept.
constexpr const char* kSettingsLockFile = ".settings.lock";

// Our writers take turns on a lock file in the settings folder that only this user can open, so
// no one else can hold the turn. Bounded: a holder that hangs only costs the merge its
// protection against our own other writers, never the write.
class FolderTurn {
public:
    enum class Wait { no, bounded };
    FolderTurn(const fs::path& folder, Wait wait) {
        const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (at < 0) return;
        fd_ = openLockFile(at, kSettingsLockFile).fd;
        ::close(at);
        if (fd_ < 0) return;
        const auto bound =
            wait == Wait::bounded ? std::chrono::seconds(2) : std::chrono::seconds(0);
        taken_ = !lockWithin(fd_, LOCK_EX, bound) && errno == EWOULDBLOCK;
    }
    ~FolderTurn() {
        if (fd_ >= 0) ::close(fd_);
    }
    FolderTurn(const FolderTurn&) = delete;
    FolderTurn& operator=(const FolderTurn&) = delete;

    // Another process holds the turn.
    bool taken() const { return taken_; }

private:
    int fd_ = -1;
    bool taken_ = false;
};

} // namespace

void Settings::writeLocked(const Disk& disk) {
    // Never write over a file we could not read: the user may be editing it, or want it back,
    // and what it says may turn off what this store still holds. Changes wait in memory.
    if (disk.state == Disk::State::unreadable)
        throw VelmoError("%1 The change holds until Brisora Recorder quits; to keep it, fix or "
                         "remove that file.",
                         {disk.problem});
    // It holds the screen cast's restore token: for this user's eyes only.
    writeOwnerOnlyFile(file_, json::encode(*values_));
    unsaved_.clear();
    problem_.reset();
}

void Settings::writeLaterLocked() {
    writeWaits_ = true;
    if (!writer_.joinable()) writer_ = std::thread([this] { writeWhenFree(); });
    wake_.notify_all();
}

void Settings::writeWhenFree() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return writeWaits_ || ending_; });
        if (!writeWaits_) return;
        writeWaits_ = false;
        lock.unlock();
        const FolderTurn turn(file_.parent_path(), FolderTurn::Wait::bounded);
        lock.lock();
        // Observers hear what came in from the file with the next reload, on their own thread.
        Disk disk = readDisk();
        takeInLocked(disk, true);
        if (unsaved_.empty()) continue; // a change since then wrote it
        try {
            writeLocked(disk);
        } catch (const VelmoError& e) {
            syslog::error("settings", std::string("Couldn't store a setting: ") + e.what());
        }
    }
}

template <class Change> void Settings::change(const std::string& key, Change apply) {
    std::exception_ptr unsaved;
    bool cameIn = false;
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        std::error_code ec;
        fs::create_directories(file_.parent_path(), ec);
        // Another process's turn is never waited for here: this may be a window's thread.
        const FolderTurn turn(file_.parent_path(), FolderTurn::Wait::no);
        if (turn.taken()) {
            changed = apply(*values_);
            if (!changed) return;
            unsaved_.insert(key);
            writeLaterLocked();
        } else {
            // The change goes on what the file holds now.
            Disk disk = readDisk();
            cameIn = takeInLocked(disk, true);
            changed = apply(*values_);
            if (changed) {
                unsaved_.insert(key);
                // The value holds for this process whether or not it can be stored.
                try {
                    writeLocked(disk);
                } catch (const VelmoError&) {
                    unsaved = std::current_exception();
                }
            }
        }
    }
    if (changed) notify(this, key);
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

void Settings::update(const std::string& key, const Update& changeValue) {
    change(key, [&](Json& values) {
        const auto it = values.find(key);
        std::optional<Json> now;
        if (it != values.end() && !it->is_null()) now = *it;
        std::optional<Json> next = changeValue(now);
        if (next == now) return false;
        if (next)
            values[key] = std::move(*next);
        else
            values.erase(key);
        return true;
    });
}

} // namespace velmo
