#include "app/saved_automation.h"

namespace velmo {

Automation savedAutomation(const Settings& settings) {
    return Automation::fromStored(settings.get(Automation::kSettingsKey));
}

void saveAutomation(const Automation& automation, Settings& settings) {
    Json value = automation.toJson();
    try {
        // A text that isn't valid UTF-8 can't be written as JSON.
        (void)json::encode(value);
    } catch (const std::exception&) {
        settings.remove(Automation::kSettingsKey);
        return;
    }
    settings.set(Automation::kSettingsKey, std::move(value));
}

} // namespace velmo
