#pragma once

// The daemons of a private headless desktop: a folder of its own (run/, home/), its own session
// and system D-Bus, PipeWire and WirePlumber, and what the desktop adds, each daemon's output in
// "<name>.log" in the folder. Stopped with what they started, in reverse order, when destroyed.

#include "support/child_process.h"
#include "support/temp_dir.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct _GDBusConnection;
struct _GVariant;

namespace velmo::test {

class DesktopProcesses {
public:
    struct Needed {
        std::string what; // a program on PATH, or a file's full path
        std::string package;
    };
    // The sentence a test skips with when a program or file is missing (naming its package), or
    // "" when all are there.
    static std::string missing(const std::vector<Needed>& programs,
                               const std::vector<Needed>& files);

    // `desktop` is what XDG_CURRENT_DESKTOP names.
    explicit DesktopProcesses(const std::string& desktop);
    ~DesktopProcesses();
    DesktopProcesses(const DesktopProcesses&) = delete;
    DesktopProcesses& operator=(const DesktopProcesses&) = delete;

    const std::filesystem::path& folder() const { return dir_.path(); }
    std::filesystem::path run() const { return dir_.path() / "run"; }
    // What every daemon runs with: the folder's runtime folder and home, the buses, no display.
    const std::vector<std::string>& env() const { return env_; }

    // Starts the session and system buses, connects to the session bus, then starts PipeWire and
    // WirePlumber.
    void startBusesAndSound();
    // Starts a daemon with env(), entries of `extra` replacing those of the same name, and waits
    // until `ready` holds; throws with its log when it ends or `limit` passes first.
    ChildProcess& start(const std::vector<std::string>& argv, const std::string& name,
                        const std::vector<std::string>& extra, const std::function<bool()>& ready,
                        std::chrono::seconds limit = std::chrono::seconds(60));

    // A method call on the session bus: its reply, or null with the error in `error` (when
    // asked for).
    _GVariant* call(const char* destination, const std::string& path, const char* interface,
                    const char* method, _GVariant* arguments, std::string* error);
    // Whether someone owns `name` on the session bus.
    bool owned(const char* name);

private:
    TempDir dir_;
    std::vector<std::string> env_;
    _GDBusConnection* connection_ = nullptr;
    std::vector<std::unique_ptr<ChildProcess>> processes_; // stopped in reverse order
};

} // namespace velmo::test
