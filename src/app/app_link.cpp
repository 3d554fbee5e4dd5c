#include "app/app_link.h"

#include "app/gui_session.h"
#include "platform/process/child_process.h"
#include "platform/capture/setup_checks.h"

namespace velmo {

AppLinkResult openAppLink(const std::string& link, const std::filesystem::path& folder,
                          const std::filesystem::path& executable, std::string* why,
                          const std::optional<std::string>& refusal, bool outcome) {
    const auto answer = InstanceLink::ask(InstanceLink::openMessage(link), folder, outcome);
    if (answer.refusal) {
        if (why) *why = *answer.refusal;
        return AppLinkResult::refused;
    }
    if (answer.unfinished) return AppLinkResult::unfinished;
    if (answer.taken) return AppLinkResult::handed;
    // A holder that didn't answer would only make a new instance hand the link over and fail.
    if (InstanceLink::held(folder)) return AppLinkResult::noAnswer;
    if (!x11DisplayReachable()) return AppLinkResult::noDisplay;
    if (refusal) {
        if (why) *why = *refusal;
        return AppLinkResult::refused;
    }
    EnvironmentEntries env;
    if (chosenOffscreen()) env.emplace_back("QT_QPA_PLATFORM", "");
    const bool started = executable.empty()
                             ? startThisProgram({"--open-url", link}, env)
                             : startDetached({executable.string(), "--open-url", link}, env);
    return started ? AppLinkResult::started : AppLinkResult::notStarted;
}

} // namespace velmo
