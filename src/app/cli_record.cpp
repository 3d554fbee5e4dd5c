#include "app/app_link.h"
#include "app/cli.h"
#include "app/record_link.h"
#include "model/string_table.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace velmo {

void CLI::record(Arguments& arguments) {
    static constexpr std::array<std::string_view, 4> kVerbs = {"start", "pause", "resume", "stop"};
    if (arguments.empty() ||
        std::find(kVerbs.begin(), kVerbs.end(), arguments.front()) == kVerbs.end())
        throw Failure{"Use `velmo record start`, `pause`, `resume` or `stop`.", 2};
    const std::string verb = arguments.front();
    arguments.erase(arguments.begin());
    noMoreArguments(arguments);
    // The running application decides whether it acts on the link, and says so, and how the
    // start or the stop went; one started for the link while links are off would only refuse it.
    AppLinkOptions options;
    if (!RecordLink::allowed(Settings::standard()))
        options.refusal = RecordLink::refusal(Settings::standard());
    options.outcome = true;
    // Only a start needs an app: with none running nothing records that could be paused or
    // stopped, which a script hears as a failure, in the app's own words.
    options.start = verb == "start";
    std::string why;
    switch (openAppLink("velmo://record/" + verb, options, &why)) {
    case AppLinkResult::handed:
    case AppLinkResult::started:
        return;
    case AppLinkResult::notRunning:
        throw Failure{localized("Not recording."), 1};
    case AppLinkResult::unreachable:
        throw Failure{"Couldn't reach the Brisora Recorder app. " + why, 1};
    case AppLinkResult::refused:
        throw Failure{why, 1};
    case AppLinkResult::unfinished:
        // Not "didn't answer": it took the request, and sending it again would repeat it.
        throw Failure{"Brisora Recorder took the request but hasn't said how it went after " +
                          std::to_string(InstanceLink::kOutcomeTimeout.count() / 1000) +
                          " seconds. Look at the app to see.",
                      1};
    case AppLinkResult::noAnswer:
        throw Failure{"Brisora Recorder is running but didn't answer. Try again in a moment.", 1};
    case AppLinkResult::noDisplay:
        throw Failure{"Brisora Recorder isn't running, and there's no display to start it on.", 1};
    case AppLinkResult::notStarted:
        break;
    }
    throw Failure{"Couldn't reach the Brisora Recorder app.", 1};
}

} // namespace velmo
