#pragma once

// Storing a setting the user just changed. The change holds at once for this process, stored or
// not; when the settings file can't be written the user is told with one alert over the window
// (a second failure while it is open adds none), and the reason is logged.
//
// Threads: main thread.

#include "model/json_fields.h"
#include "model/string_table.h"

#include <functional>
#include <string>

class QWidget;

namespace velmo {
class Settings;
}

namespace velmo::ui {

// The title of the alert.
inline constexpr const char* kSettingNotSavedTitle = textKey("Setting not saved");

// Sets `key`; whether it was stored. `near` is any widget of the window to tell.
bool storeSetting(Settings& settings, const std::string& key, Json value, QWidget* near);
// Removes `key` the same way.
bool removeSetting(Settings& settings, const std::string& key, QWidget* near);
// Runs `store`, which writes settings and may throw VelmoError, the same way.
bool storeSettings(const std::function<void()>& store, QWidget* near);

} // namespace velmo::ui
