#pragma once

#include "platform/desktop/instance_link.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velmo {

enum class AppLinkResult {
    handed,      // the running window application took it
    refused,     // the running window application took it, but won't act on it, or it failed
    unfinished,  // the running window application took it, but didn't say in time how it went
    started,     // none was running: one was started with the link (without `outcome`)
    noAnswer,    // one runs but didn't take it (busy or stuck)
    noDisplay,   // none runs, and there is no display to start one on
    notStarted,  // none runs, and starting one failed, or it ended before it took the link
    notRunning,  // none runs, and none was to be started
    unreachable, // the link's folder can't be ours (another user's, or no folder): none is started
};

struct AppLinkOptions {
    std::filesystem::path folder = InstanceLink::defaultFolder();
    std::filesystem::path executable; // none: this very program
    // Why an application started now would refuse the link: then none is started.
    std::optional<std::string> refusal;
    // Wait for the application's outcome of the link (a recording's start or save).
    bool outcome = false;
    // Start an application when none runs; without, the result is `notRunning` then.
    bool start = true;
};

// Hands a velmo:// link to the running window application over the instance link in `folder`;
// with none running, and a display to show it on, starts `executable --open-url <link>` on its
// own (without this process's own choice of an off-screen Qt platform). An application that
// would only refuse the link (`refusal` given) is not started. A refusal's reason goes to `why`.
// The folder is made first, so that nobody else can take its name: one that is another user's,
// or no folder, is `unreachable` at once, with why in `why`, as no application could listen
// there.
// With `outcome`, the application's outcome of the link (a recording's start or save) is waited
// for, up to InstanceLink::kOutcomeTimeout; a failure's reason goes to `why` too. One started for
// it is handed the link once it takes messages (within kOutcomeTimeout too), so the result is
// never `started` then: it is what the new application made of the link.
AppLinkResult openAppLink(const std::string& link, const AppLinkOptions& options = {},
                          std::string* why = nullptr);

} // namespace velmo
