#pragma once

// `velmo --cli record <verb>` typed at a running window application.

#include "support/child_process.h"

#include <string>
#include <vector>

namespace velmo::test {

// Runs `velmo --cli record <verb>` with the extra environment entries `env`. An app too busy to
// take the message in its link's time drops it unrun, and the command says it didn't answer: it
// is sent again then, as a user would.
RunResult recordCommand(const std::string& verb, const std::vector<std::string>& env);

} // namespace velmo::test
