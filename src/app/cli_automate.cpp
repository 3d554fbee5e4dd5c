#include "app/automations.h"
#include "app/cli.h"
#include "app/gui_session.h"
#include "app/saved_automation.h"

namespace velmo {

void CLI::automate(Arguments& arguments) {
    const Project::Ptr take = takeWord("automate", arguments);
    // Runs whatever the stored record's `enabled` says: the user asked for it by name. Nothing
    // to run is a failure the user hears about, not a quiet success.
    const Automation automation = requestedAutomation();
    ensureGuiApplication();
    const auto status = [](const std::string& text) { say(text); };
    Automations::Problems problems = Automations::edit(*take, automation, status);
    for (auto& problem : Automations::publish(*take, automation, status))
        problems.push_back(std::move(problem));
    if (problems.empty()) return;
    std::string message = problems.front();
    for (std::size_t i = 1; i < problems.size(); ++i)
        message += "\n" + problems[i];
    throw Failure{message, 1};
}

} // namespace velmo
