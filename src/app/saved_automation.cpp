#include "app/saved_automation.h"

namespace velmo {

Automation savedAutomation(const Settings& settings) {
    return Automation::fromStored(settings.get(Automation::kSettingsKey));
}

Automation requestedAutomation(const Settings& settings) {
    static const std::string where =
        " Set it up in Brisora Recorder's Settings under “After each recording”.";
    if (auto problem = settings.problem()) throw VelmoError(*problem + " No automation ran.");
    const auto stored = settings.get(Automation::kSettingsKey);
    if (!stored) throw VelmoError("There's no automation to run." + where);
    Automation automation;
    try {
        automation = Automation::fromJson(*stored);
    } catch (const DecodeError& e) {
        throw VelmoError("The stored automation is incomplete (" + std::string(e.what()) +
                         "), so nothing ran." + where);
    } catch (const nlohmann::json::exception&) {
        throw VelmoError("The stored automation is incomplete, so nothing ran." + where);
    }
    if (automation.look.empty() && !automation.captions && !automation.cleanVoice &&
        !automation.exportMovie && automation.script.empty())
        throw VelmoError("The automation has no steps turned on, so nothing ran." + where);
    return automation;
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
