#include "app/app_link.h"

#include "app/gui_session.h"
#include "model/flag.h"
#include "model/velmo_error.h"
#include "platform/capture/setup_checks.h"
#include "platform/process/child_process.h"

#include <chrono>
#include <memory>
#include <thread>

namespace velmo {

namespace {

// What became of a message the instance answered; none when nobody took it.
std::optional<AppLinkResult> resultOf(const InstanceLink::Answer& answer, std::string* why) {
    if (answer.refusal) {
        if (why) *why = *answer.refusal;
        return AppLinkResult::refused;
    }
    if (answer.unfinished) return AppLinkResult::unfinished;
    if (answer.taken) return AppLinkResult::handed;
    return std::nullopt;
}

} // namespace

AppLinkResult openAppLink(const std::string& link, const AppLinkOptions& options,
                          std::string* why) {
    const auto& [folder, executable, refusal, outcome, start] = options;
    try {
        InstanceLink::prepare(folder);
    } catch (const VelmoError& e) {
        if (why) *why = e.what();
        return AppLinkResult::unreachable;
    }
    const auto message = InstanceLink::openMessage(link);
    if (auto result = resultOf(InstanceLink::ask(message, folder, outcome), why)) return *result;
    // A holder that didn't answer would only make a new instance hand the link over and fail.
    if (InstanceLink::held(folder)) return AppLinkResult::noAnswer;
    if (!start) return AppLinkResult::notRunning;
    if (!x11DisplayReachable()) return AppLinkResult::noDisplay;
    if (refusal) {
        if (why) *why = *refusal;
        return AppLinkResult::refused;
    }
    EnvironmentEntries env;
    if (chosenOffscreen()) env.emplace_back("QT_QPA_PLATFORM", "");
    // An app started with the link acts on it as part of its start and tells nobody how it went:
    // to hear that, it is started without one and handed the link as a running one is.
    std::vector<std::string> arguments;
    if (!outcome) arguments = {"--open-url", link};
    const auto ended = std::make_shared<Flag>();
    std::vector<std::string> argv{executable.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const bool started = executable.empty() ? startThisProgram(arguments, env, ended)
                                            : startDetached(argv, env, {}, ended);
    if (!started) return AppLinkResult::notStarted;
    if (!outcome) return AppLinkResult::started;
    // It takes nothing before it listens and its window is up; a message it didn't take in time
    // was dropped unrun, so it is sent again.
    const auto deadline = std::chrono::steady_clock::now() + InstanceLink::kOutcomeTimeout;
    for (;;) {
        const bool gone = ended->on(); // before asking: another instance may have taken over
        if (auto result = resultOf(InstanceLink::ask(message, folder, true), why)) return *result;
        if (gone) return AppLinkResult::notStarted;
        if (std::chrono::steady_clock::now() >= deadline) return AppLinkResult::noAnswer;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace velmo
