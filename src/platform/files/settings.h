#pragma once

// User defaults: one JSON object in settings.json under the config folder, keyed "velmo.*".
// Thread-safe: every call takes the store's mutex; each change is written at once, atomically.

#include "model/json.h"

#include <filesystem>
#include <mutex>
#include <optional>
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

private:
    void loadLocked();
    void saveLocked();
    // Applies `apply` (false: nothing changed) under the lock, stores, tells observers.
    template <class Change> void change(const std::string& key, Change apply);

    std::filesystem::path file_;
    mutable std::mutex mutex_; // guards values_ and damaged_
    Json values_ = Json::object();
    bool damaged_ = false; // the file on disk could not be read; keep it before replacing it
};

} // namespace velmo
