#pragma once

// Waiting for a desktop's daemons to come up, for the private desktops of the tests.

#include "support/child_process.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmo::test {

// The whole of a log file; empty when there is none.
std::string readLog(const std::filesystem::path& file);

// The logs "<name>.log" in `folder`, each under a heading, for a failure message.
std::string readLogs(const std::filesystem::path& folder, const std::vector<std::string>& names);

// Polls `ready` until it holds; throws with the log when `process` ended or `limit` passed (a
// guard against a hang, not a timing).
void waitFor(const std::function<bool()>& ready, ChildProcess& process,
             const std::filesystem::path& log, const std::string& what,
             std::chrono::seconds limit = std::chrono::seconds(60));

} // namespace velmo::test
