// The real velmo on a private desktop: a language chosen in the settings is the one its windows
// speak after the restart, and without a choice the system's language counts.

#include "support/child_process.h"
#include "support/take_fixture.h"
#include "support/ui_session.h"
#include "test_paths.h"
#include "ui_test_support.h"

#include <QRect>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

class LanguageApp : public DesktopTest {
protected:
    std::optional<QRect> find(const std::string& name, const std::string& role) {
        const RunResult r = session->accessible("find", name, role);
        if (r.status != 0) return std::nullopt;
        std::istringstream in(r.output);
        int x = 0, y = 0, w = 0, h = 0;
        if (!(in >> x >> y >> w >> h)) return std::nullopt;
        return QRect(x, y, w, h);
    }
    bool shows(const std::string& name, const std::string& role) {
        return waitFor([&] { return find(name, role).has_value(); }, 60);
    }
    std::string names(const std::string& role) { return session->accessible("names", role).output; }
    // The process that shows the main window now: a relaunched velmo is no child of ours.
    std::optional<int> windowProcess(const std::string& window) {
        auto r = session->xdotool({"getwindowpid", window});
        if (r.status != 0) return std::nullopt;
        return std::atoi(r.output.c_str());
    }
};

TEST_F(LanguageApp, TheChosenLanguageSpeaksAfterTheRestartAndTheSystemsOtherwise) {
    velmo = session->launch(VELMO_BINARY, {}, UiSession::accessibleEnv());
    auto window = session->waitForWindow(kMainTitle, 60s);
    ASSERT_TRUE(window);

    // The choice: the picker lists the languages that have a table; typing picks one. A combo
    // box is known to AT-SPI by the text it shows.
    session->key(*window, "ctrl+comma");
    auto settings = session->waitForWindow("Settings", 30s);
    ASSERT_TRUE(settings);
    ASSERT_TRUE(shows("Language", "label")) << names("label");
    ASSERT_TRUE(shows("Same as this computer", "combo box")) << names("combo box");
    const auto picker = find("Same as this computer", "combo box");
    ASSERT_TRUE(picker);
    session->xdotool({"mousemove", "--sync", std::to_string(picker->center().x()),
                      std::to_string(picker->center().y())});
    session->xdotool({"click", "1"});
    ASSERT_TRUE(shows("Deutsch", "list item")) << names("list item");
    session->xdotool({"type", "--delay", "80", "Deutsch"});
    session->xdotool({"key", "Return"});
    ASSERT_TRUE(waitFor([&] {
        return readText(session->settingsFile()).find(R"("AppleLanguages":["de"])") !=
               std::string::npos;
    })) << readText(session->settingsFile());
    ASSERT_TRUE(shows("Restart Brisora Recorder to Switch", "push button")) << names("push button");
    session->shot(*settings, "e2e-language-chosen");

    // The restart: this instance ends well and a new one opens in German.
    ASSERT_EQ(
        session->accessible("press", "Restart Brisora Recorder to Switch", "push button").status,
        0);
    EXPECT_EQ(velmo->wait(60s), 0);
    auto restarted = session->waitForWindow(kMainTitle, 90s);
    ASSERT_TRUE(restarted);
    const auto pid = windowProcess(*restarted);
    ASSERT_TRUE(pid);
    session->key(*restarted, "ctrl+comma");
    auto german = session->waitForWindow("Einstellungen", 30s);
    ASSERT_TRUE(german) << "the settings window isn't German";
    EXPECT_TRUE(shows("Befehlszeilenwerkzeug installieren", "push button")) << names("push button");
    EXPECT_TRUE(shows("Sprache", "label")) << names("label");
    EXPECT_TRUE(shows("Deutsch", "combo box")) << names("combo box");
    session->shot(*restarted, "e2e-language-main-de");
    session->shot(*german, "e2e-language-settings-de");
    session->key(*restarted, "ctrl+q");
    ASSERT_TRUE(waitFor([&] { return ::kill(*pid, 0) != 0 && errno == ESRCH; }, 60));

    // No choice: the system's preferred language, when it has a table.
    writeText(session->settingsFile(), "{}");
    velmo = session->launch(VELMO_BINARY, {}, {"LANGUAGE=de:en", "LANG=de_DE.UTF-8"});
    window = session->waitForWindow(kMainTitle, 60s);
    ASSERT_TRUE(window);
    session->key(*window, "ctrl+comma");
    EXPECT_TRUE(session->waitForWindow("Einstellungen", 30s));
    session->key(*window, "ctrl+q");
    EXPECT_EQ(velmo->wait(60s), 0);
}

} // namespace
} // namespace velmo::test
