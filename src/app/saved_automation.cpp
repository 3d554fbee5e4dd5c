#include "app/saved_automation.h"

#include "model/json.h"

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

void changeAutomation(const std::function<void(Automation&)>& change, Settings& settings) {
    settings.update(Automation::kSettingsKey, [&](const std::optional<Json>& stored) {
        Automation automation = Automation::fromStored(stored);
        const Json before = automation.toJson();
        change(automation);
        const Json after = automation.toJson();
        Json next = stored && stored->is_object() ? *stored : after;
        for (const auto& [field, value] : after.items())
            if (!before.contains(field) || before.at(field) != value) next[field] = value;
        for (const auto& [field, value] : before.items())
            if (!after.contains(field)) next.erase(field);
        try {
            // A text that isn't valid UTF-8 can't be written as JSON.
            (void)json::encode(next);
        } catch (const std::exception&) {
            return std::optional<Json>();
        }
        return std::optional<Json>(std::move(next));
    });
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
