#pragma once

// User defaults: one JSON object in settings.json under the config folder, keyed "velmo.*".
// Thread-safe: every call takes the store's mutex; each change is written at once, atomically.
//
// The file is shared: people edit it by hand, and other velmo processes write it too. A write
// therefore starts from what is on disk and puts only this store's own changes on top, so a key
// it did not change keeps the value it has there (and comes into this store). Our processes take
// turns through an flock on the folder. A file that can't be read is kept beside it
// ("settings.json.damaged", then " 2"…) before a new one takes its place.

#include "model/json.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace velmo {

class Settings {
public:
    explicit Settings(std::filesystem::path file);

    // The process's store at paths::configDir()/settings.json.
    static Settings& standard();

    const std::filesystem::path& file() const { return file_; }

    std::optional<Json> get(const std::string& key) const;
    bool getBool(const std::string& key, bool fallback) const;
    double getDouble(const std::string& key, double fallback) const;
    std::int64_t getInt(const std::string& key, std::int64_t fallback) const;
    std::string getString(const std::string& key, const std::string& fallback) const;

    // A change holds in memory at once, for every reader in this process, and observers are
    // told. Then it is written; when the file can't be written they throw VelmoError (the value
    // stays changed here and goes to disk with the next change that can be stored).
    void set(const std::string& key, Json value);
    void remove(const std::string& key);

    // Re-reads the file (another instance may have written it).
    void reload();

    // Why the file could not be read when it was last read, as a sentence; none when it could
    // (or when there was none).
    std::optional<std::string> problem() const;

private:
    struct Disk;
    Disk readDisk() const;
    void loadLocked();
    // Writes the merge of the file and this store's changes; true when the file brought values
    // this store didn't have.
    bool saveLocked();
    // Applies `apply` (false: nothing changed) under the lock, stores, tells observers.
    template <class Change> void change(const std::string& key, Change apply);

    std::filesystem::path file_;
    mutable std::mutex mutex_; // guards values_, unsaved_ and problem_
    Json values_ = Json::object();
    std::set<std::string> unsaved_; // keys changed here that the file doesn't have yet
    std::optional<std::string> problem_;
};

} // namespace velmo
