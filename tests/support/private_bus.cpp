/*
 * Runs dbus-daemon in the foreground on the given socket and waits up to a minute for the address
 * line it prints.
 */
#include "support/private_bus.h"

#include <stdexcept>

namespace velmo::test {

std::unique_ptr<ChildProcess> startPrivateBus(const std::filesystem::path& socket,
                                              const std::vector<std::string>& env,
                                              const std::filesystem::path& log) {
    // Filled by the call below; a throw destroys whatever it holds, and success hands ownership to
    // the caller.
    std::unique_ptr<ChildProcess> daemon;
    // Generous: only a daemon that never comes up should end this.
    if (!startAndAwaitLine(daemon,
                           {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                            "--address=unix:path=" + socket.string(), "--print-address={fd}"},
                           {env, log, {}}, std::chrono::seconds(60)))
        throw std::runtime_error("dbus-daemon did not start");
    return daemon;
}

} // namespace velmo::test
