#pragma once

// Change notices of a settings store: the key that changed ("" after a reload), told after the
// change is stored, on the thread that made it, outside the store's lock. Thread-safe.

#include <functional>
#include <string>

namespace velmo {

class Settings;

using SettingsObserver = std::function<void(const std::string& key)>;

// Returns a token that stops the notices.
int observeSettings(const Settings& store, SettingsObserver observer);
void stopObservingSettings(int token);

} // namespace velmo
