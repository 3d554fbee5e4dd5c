#include "app/saved_automation.h"

namespace velmo {

Automation savedAutomation(const Settings& settings) {
    return Automation::fromStored(settings.get(Automation::kSettingsKey));
}

namespace {

// Only the command line asks for a run by name, and its texts stay English for the scripts
// that read them: these are never looked up in a string table.
[[noreturn]] void nothingRuns(const std::string& why) {
    throw VelmoError(why + " Set it up in Brisora Recorder's Settings under “After each "
                           "recording”.");
}

} // namespace

Automation requestedAutomation(const Settings& settings) {
    if (auto problem = settings.problem()) throw VelmoError(*problem + " No automation ran.");
    const auto stored = settings.get(Automation::kSettingsKey);
    if (!stored) nothingRuns("There's no automation to run.");
    Automation automation;
    try {
        automation = Automation::fromJson(*stored);
    } catch (const DecodeError& e) {
        nothingRuns("The stored automation is incomplete (" + std::string(e.what()) +
                    "), so nothing ran.");
    } catch (const nlohmann::json::exception&) {
        nothingRuns("The stored automation is incomplete, so nothing ran.");
    }
    if (automation.look.empty() && !automation.captions && !automation.cleanVoice &&
        !automation.exportMovie && automation.script.empty())
        nothingRuns("The automation has no steps turned on, so nothing ran.");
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
