#pragma once

#include "platform/desktop/instance_link.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velmo {

enum class AppLinkResult {
    handed,     // the running window application took it
    refused,    // the running window application took it, but won't act on it, or it failed
    unfinished, // the running window application took it, but didn't say in time how it went
    started,    // none was running: one was started with the link (without `outcome`)
    noAnswer,   // one runs but didn't take it (busy or stuck)
    noDisplay,  // none runs, and there is no display to start one on
    notStarted, // none runs, and starting one failed, or it ended before it took the link
};

// Hands a velmo:// link to the running window application over the instance link in `folder`;
// with none running, and a display to show it on, starts `executable --open-url <link>` on its
// own (without this process's own choice of an off-screen Qt platform); no `executable` starts
// this very program. An application that would only refuse the link (`refusal` given) is not
// started. A refusal's reason goes to `why`.
// With `outcome`, the application's outcome of the link (a recording's start or save) is waited
// for, up to InstanceLink::kOutcomeTimeout; a failure's reason goes to `why` too. One started for
// it is handed the link once it takes messages (within kOutcomeTimeout too), so the result is
// never `started` then: it is what the new application made of the link.
AppLinkResult openAppLink(const std::string& link,
                          const std::filesystem::path& folder = InstanceLink::defaultFolder(),
                          const std::filesystem::path& executable = {}, std::string* why = nullptr,
                          const std::optional<std::string>& refusal = std::nullopt,
                          bool outcome = false);

} // namespace velmo
