/*
 * Runs a throwaway desktop as child processes that live as long as the object. The constructor
 * lays out folders and the shared environment; startBusesAndSound must then run before call or
 * owned, which use the connection it opens. Buses and daemons join one list, which the destructor
 * empties from the back, so daemons end before the buses they talk to.
 */
#include "support/desktop_processes.h"

#include "support/daemon_wait.h"
#include "support/private_bus.h"
#include "support/test_run.h"

#include <gio/gio.h>
#include <signal.h>
#include <stdexcept>

namespace velmo::test {

// The first gap ends the search, programs before files, so one package is named even when several
// are absent.
std::string DesktopProcesses::missing(const std::vector<Needed>& programs,
                                      const std::vector<Needed>& files) {
    for (const auto& [program, package] : programs)
        if (!findProgram(program))
            return program + " is not installed (the " + package +
                   " package; scripts/deps.sh --test installs it)";
    for (const auto& [file, package] : files)
        if (!std::filesystem::exists(file))
            return file + " is not installed (the " + package +
                   " package; scripts/deps.sh --test installs it)";
    return {};
}

DesktopProcesses::DesktopProcesses(const std::string& desktop) {
    namespace fs = std::filesystem;
    const auto& dir = dir_.path();
    fs::create_directories(run());
    fs::create_directories(dir / "home");
    // The XDG base directory rules want a runtime folder of mode 0700, which owner_all gives.
    fs::permissions(run(), fs::perms::owner_all);
    env_ = {"XDG_RUNTIME_DIR=" + run().string(), "HOME=" + (dir / "home").string(),
            "XDG_CONFIG_HOME=" + (dir / "home" / ".config").string(), "XDG_SESSION_TYPE=wayland",
            "XDG_CURRENT_DESKTOP=" + desktop,
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (run() / "bus").string(),
            // Desktops ask logind and others on the system bus: one of their own, where nobody
            // answers.
            "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (run() / "system").string(),
            "DISPLAY=", "WAYLAND_DISPLAY="};
}

void DesktopProcesses::startBusesAndSound() {
    processes_.push_back(startPrivateBus(run() / "bus", env_, folder() / "dbus.log"));
    processes_.push_back(startPrivateBus(run() / "system", env_, folder() / "system-bus.log"));
    GError* error = nullptr;
    auto address = "unix:path=" + (run() / "bus").string();
    // MESSAGE_BUS_CONNECTION makes GLib say Hello first, which a bus demands before other calls.
    connection_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection_) {
        std::string message = error ? error->message : "no connection";
        if (error) g_error_free(error);
        throw std::runtime_error("cannot reach the private session bus: " + message);
    }
    start({"pipewire"}, "pipewire", {},
          [&] { return std::filesystem::exists(run() / "pipewire-0"); });
    // The condition holds at once, so WirePlumber may still be coming up when this returns.
    start({"wireplumber"}, "wireplumber", {}, [] { return true; });
}

ChildProcess& DesktopProcesses::start(const std::vector<std::string>& argv, const std::string& name,
                                      const std::vector<std::string>& extra,
                                      const std::function<bool()>& ready,
                                      std::chrono::seconds limit) {
    auto log = folder() / (name + ".log");
    auto daemonEnv = env_;
    for (const auto& entry : extra) {
        // The key keeps its '=': "HOME=/x" gives "HOME=", which spares a longer name such as
        // HOMEPAGE. Each entry needs an '=', or the key is empty and matches the whole list.
        auto key = entry.substr(0, entry.find('=') + 1);
        std::erase_if(daemonEnv, [&](const std::string& e) { return e.rfind(key, 0) == 0; });
        daemonEnv.push_back(entry);
    }
    processes_.push_back(
        std::make_unique<ChildProcess>(argv, ChildProcess::Options{daemonEnv, log, {}}));
    // The process is already in the list, so the destructor ends it even when this throws. The
    // reference returned below survives later starts, since a growing vector moves the pointers
    // and not the processes.
    waitFor(ready, *processes_.back(), log, name, limit);
    return *processes_.back();
}

GVariant* DesktopProcesses::call(const char* destination, const std::string& path,
                                 const char* interface, const char* method, GVariant* arguments,
                                 std::string* error) {
    GError* e = nullptr;
    // Waits up to 10 seconds. A floating `arguments` is consumed, and the caller must unref the
    // reply.
    GVariant* reply =
        g_dbus_connection_call_sync(connection_, destination, path.c_str(), interface, method,
                                    arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &e);
    if (e) {
        if (error) *error = e->message;
        g_error_free(e);
    }
    return reply;
}

bool DesktopProcesses::owned(const char* name) {
    GVariant* reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", g_variant_new("(s)", name), nullptr);
    if (!reply) return false;
    gboolean has = FALSE;
    g_variant_get(reply, "(b)", &has);
    g_variant_unref(reply);
    return has;
}

DesktopProcesses::~DesktopProcesses() {
    if (connection_) g_object_unref(connection_);
    // What a daemon started goes with it: XWayland, and what the buses started on demand.
    while (!processes_.empty()) {
        // Read before pop_back destroys the object. Negated, it addresses a process group, so each
        // child has to lead its own; 0 would signal the test's own group.
        pid_t group = processes_.back()->pid();
        if (group > 0) ::kill(-group, SIGTERM);
        processes_.pop_back();
        if (group > 0) ::kill(-group, SIGKILL);
    }
    // A service a bus started in a session of its own (a desktop portal) is no longer in those
    // groups, and outlives the bus: it is known by this desktop's folder.
    endProcessesWith({"XDG_RUNTIME_DIR=" + run().string()});
}

} // namespace velmo::test
