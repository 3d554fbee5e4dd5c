#include "app/app_link.h"
#include "app/cli.h"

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
    // The application decides itself whether it acts on the link; nothing comes back.
    switch (openAppLink("velmo://record/" + verb)) {
    case AppLinkResult::handed:
    case AppLinkResult::started:
        return;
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
