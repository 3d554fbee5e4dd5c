#pragma once

// User defaults: one JSON object in settings.json under the config folder, keyed "velmo.*".
// Thread-safe: every call takes the store's mutex; each change is written at once, atomically.
//
// The file is shared: people edit it by hand, and other velmo processes write it too. A write
// therefore starts from what is on disk and puts only this store's own changes on top, so a key
// it did not change keeps the value it has there (and comes into this store). Our processes take
// turns through an flock on the folder. A file that can't be read (a hand edit half done, a
// damaged file) is never written over: changes hold in memory, and go to disk with the first
// change once it can be read again, or is gone.

#include "model/json_fields.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace velmo {

class Settings {
public:
    explicit Settings(std::filesystem::path file);
    // Waits for a write that waits for its turn (below).
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // The process's store at paths::configDir()/settings.json.
    static Settings& standard();

    const std::filesystem::path& file() const { return file_; }

    std::optional<Json> get(const std::string& key) const;
    bool getBool(const std::string& key, bool fallback) const;
    double getDouble(const std::string& key, double fallback) const;
    std::int64_t getInt(const std::string& key, std::int64_t fallback) const;
    std::string getString(const std::string& key, const std::string& fallback) const;

    // A change holds in memory at once, for every reader in this process, and observers are
    // told. Then it is written; when the file can't be written, or can't be read, they throw
    // VelmoError (the value stays changed here and goes to disk with the next change that can be
    // stored). While another process holds the folder's turn, the write waits for it on a
    // thread of the store's own and the change returns at once; a failure there is logged, and
    // the change goes with the next one.
    void set(const std::string& key, Json value);
    void remove(const std::string& key);
    // Changes one key starting from the value the file holds now (a hand edit made meanwhile
    // counts): `change` gets it (none: unset) and returns the new one (none: remove it).
    using Update = std::function<std::optional<Json>(const std::optional<Json>& current)>;
    void update(const std::string& key, const Update& change);

    // Re-reads the file (the user or another instance may have written it). Changes of this
    // store not stored yet stay on top. Observers hear "" when a value changed.
    void reload();

    // Why the file could not be read when it was last read, as a sentence; none when it could
    // (or when there was none).
    std::optional<std::string> problem() const;

private:
    struct Disk;
    Disk readDisk() const;
    // Takes in what `disk` holds, with this store's unsaved changes on top; whether a value
    // changed. A file that can't be read leaves the values as they are; a missing one too when
    // `keepWhenMissing` (else it holds none).
    bool takeInLocked(Disk& disk, bool keepWhenMissing);
    // Writes the values after takeInLocked() under the same turn.
    void writeLocked(const Disk& disk);
    // Applies `apply` (false: nothing changed) under the lock, stores, tells observers.
    template <class Change> void change(const std::string& key, Change apply);
    void writeLaterLocked();
    void writeWhenFree();

    std::filesystem::path file_;
    mutable std::mutex mutex_;      // guards everything below
    std::unique_ptr<Json> values_;  // an object; held apart so this header needs no JSON library
    std::set<std::string> unsaved_; // keys changed here that the file doesn't have yet
    std::optional<std::string> problem_;
    std::condition_variable wake_;
    bool writeWaits_ = false;
    bool ending_ = false;
    std::thread writer_; // the write that waits for the folder's turn
};

} // namespace velmo
