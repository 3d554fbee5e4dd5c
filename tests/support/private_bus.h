#pragma once

#include "support/child_process.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmo::test {

// A session bus of the test's own: dbus-daemon listening on `socket`. Returned once the daemon
// has printed its address, which it does only after it accepts connections (the socket file
// appears a moment earlier, when a connection is still refused). Throws when it did not start.
std::unique_ptr<ChildProcess> startPrivateBus(const std::filesystem::path& socket,
                                              const std::vector<std::string>& env,
                                              const std::filesystem::path& log);

} // namespace velmo::test
