#include "platform/files/settings.h"

#include "platform/files/paths.h"
#include "platform/files/settings_notices.h"

#include <exception>
#include <memory>
#include <system_error>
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

void Settings::loadLocked() {
    values_ = Json::object();
    damaged_ = false;
    std::error_code ec;
    if (!fs::exists(file_, ec)) return;
    try {
        Json j = json::parse(readFile(file_, 16u << 20));
        if (j.is_object()) {
            values_ = std::move(j);
            return;
        }
    } catch (const VelmoError&) {
    }
    damaged_ = true;
}

void Settings::reload() {
    {
        std::lock_guard lock(mutex_);
        loadLocked();
    }
    notify(this, "");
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

void Settings::saveLocked() {
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    if (damaged_) {
        // Never write over a file we could not read: the user may want it back.
        fs::path aside = file_;
        aside += ".damaged";
        fs::rename(file_, aside, ec);
        if (ec && fs::exists(fs::symlink_status(file_, ec)))
            throw VelmoError("Couldn't keep the unreadable “%1” aside, so it was left as it is.",
                             {file_.filename().string()});
        damaged_ = false;
    }
    writeJsonFile(file_, values_);
}

template <class Change> void Settings::change(const std::string& key, Change apply) {
    std::exception_ptr unsaved;
    {
        std::lock_guard lock(mutex_);
        if (!apply(values_)) return;
        // The value holds for this process whether or not it can be stored.
        try {
            saveLocked();
        } catch (const VelmoError&) {
            unsaved = std::current_exception();
        }
    }
    notify(this, key);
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
