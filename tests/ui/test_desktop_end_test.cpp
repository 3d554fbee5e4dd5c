// A test's private desktop ends everything started on it as it goes: also what left its parent
// (as a service a D-Bus daemon starts on demand outlives the bus) and what ignores SIGTERM.

#include "support/desktop_processes.h"
#include "support/ui_session.h"
#include "support/xvfb_server.h"

#include <functional>
#include <gtest/gtest.h>
#include <sstream>

namespace velmo::test {
namespace {

// Starts two processes that outlive the shell that started them, one of them deaf to SIGTERM,
// with the environment `env`; their ids.
std::vector<pid_t> leaveBehind(const std::vector<std::string>& env) {
    auto r = runCapturing({"/bin/sh", "-c",
                           "sleep 1000 </dev/null >/dev/null 2>&1 & echo $!; "
                           "(trap '' TERM; exec sleep 1001) </dev/null >/dev/null 2>&1 & echo $!"},
                          env);
    std::istringstream words(r.output);
    std::vector<pid_t> pids;
    for (pid_t pid; words >> pid;)
        pids.push_back(pid);
    EXPECT_EQ(pids.size(), 2u) << r.output;
    return pids;
}

// A desktop of the tests, and the environment of a program started on it.
struct Desktop {
    std::vector<std::string> env;
    std::shared_ptr<void> held; // the desktop ends when let go
};

TEST(TestDesktops, EndEverythingStartedOnThemAsTheyGo) {
    std::string skip;
    const struct {
        const char* name;
        std::function<std::optional<Desktop>()> make; // none: a program is missing
    } cases[] = {
        {"a private desktop's folders",
         [] {
             auto desktop = std::make_shared<DesktopProcesses>("TEST");
             return std::optional<Desktop>({desktop->env(), desktop});
         }},
        {"an X server",
         [&] {
             std::shared_ptr<XvfbServer> xvfb = XvfbServer::start({}, skip);
             return xvfb ? std::optional<Desktop>({{xvfb->envEntry()}, xvfb}) : std::nullopt;
         }},
        {"a window application's desktop",
         [&] {
             std::shared_ptr<UiSession> session = UiSession::start({}, skip);
             return session ? std::optional<Desktop>({session->env(), session}) : std::nullopt;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto desktop = c.make();
        if (!desktop) continue; // the desktop's own tests say what is missing
        const auto pids = leaveBehind(desktop->env);
        for (pid_t pid : pids)
            EXPECT_TRUE(processRuns(pid));
        desktop->held.reset();
        for (pid_t pid : pids)
            EXPECT_FALSE(processRuns(pid)) << pid << " is left";
    }
}

} // namespace
} // namespace velmo::test
