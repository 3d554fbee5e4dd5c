/*
 * Reads the logs of test daemons and waits for a daemon to become ready, putting its log into the
 * exception when it does not.
 */
#include "support/daemon_wait.h"

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace velmo::test {

// A log that does not exist or cannot be opened reads as empty, so building an error text never
// fails on it.
std::string readLog(const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string readLogs(const std::filesystem::path& folder, const std::vector<std::string>& names) {
    std::string all;
    for (const auto& name : names)
        all += "--- " + name + "\n" + readLog(folder / (name + ".log"));
    return all;
}

void waitFor(const std::function<bool()>& ready, ChildProcess& process,
             const std::filesystem::path& log, const std::string& what,
             std::chrono::seconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (ready()) return;
        // Ends the wait at once when the daemon has died, instead of using up the whole limit.
        if (!process.running()) throw std::runtime_error(what + " ended at start: " + readLog(log));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error(what + " did not start: " + readLog(log));
}

} // namespace velmo::test
