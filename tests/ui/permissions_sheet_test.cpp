/*
 * Checks how the permissions sheet turns a setup report into row marks, a Wayland note and its
 * Restart button, and how the system's own checks arrive at such a report. The sheet probes its
 * checks again and again while it is open, so a test can change the answers under it and run the
 * event loop until the labels follow. Scripted checks drive the cases about display, while the
 * system checks run against a private X server and sound daemon, or against an environment that
 * leads nowhere. Environment changes are scoped, so they have to be in place before a probe and
 * end with the test.
 */
#include "model/json.h"
#include "platform/files/settings.h"
#include "platform/v4l2/v4l2_cameras.h"
#include "support/pulse_server.h"
#include "support/scoped_env.h"
#include "support/take_fixture.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"
#include "ui/recording/permissions_sheet.h"
#include "ui/shell/app_state.h"
#include "ui/shell/qt_main_loop.h"
#include "ui_test_support.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

namespace velmo::test {
namespace {

using Access = SetupReport::Access;

class PermissionsTest : public ::testing::Test {
protected:
    // Widgets need the application to exist first. The sheets are made in the test bodies, which
    // run after this.
    void SetUp() override { uiApp(); }

    // The sheet once it shows `report`; the test fails when it never does.
    std::unique_ptr<ui::PermissionsSheet> open(std::shared_ptr<SetupChecks> c,
                                               std::function<bool()> shortcutsRefused = {}) {
        auto sheet = std::make_unique<ui::PermissionsSheet>(state, std::move(c),
                                                            std::move(shortcutsRefused));
        sheet->show();
        // The answer arrives through the event loop, so labels read before this wait could still
        // be unfilled. It is an EXPECT because a fatal assertion can't be used in a function that
        // returns a value; on a timeout the sheet is returned all the same.
        EXPECT_TRUE(pumpUntil([&] { return sheet->probesAnswered() > 0; }));
        return sheet;
    }

    // The state marks' accessible names, top to bottom.
    static QStringList marks(ui::PermissionsSheet& sheet) {
        // The search follows the object tree, not the geometry, so the order is top to bottom only
        // while the rows' labels are created in that order. Labels without an accessible name are
        // passed over, and hidden ones that have a name would count.
        QStringList out;
        for (auto* label : sheet.findChildren<QLabel*>())
            if (!label->accessibleName().isEmpty()) out << label->accessibleName();
        return out;
    }

    // Declared first and so destroyed last, after the settings and state that use paths inside it.
    TempDir dir;
    ui::QtMainLoop loop;
    Settings settings{dir / "settings.json"};
    ui::AppState state{{loop, settings, dir / "library", nullptr, {}, {}, {}}};
};

TEST_F(PermissionsTest, AllGoodShowsThreeChecksAndOnlyDone) {
    auto sheet = open(std::make_shared<FakeChecks>(allGood()));
    EXPECT_EQ(marks(*sheet), QStringList({"Allowed", "Allowed", "Allowed"}));
    // A screen that worked from the first check gives no reason to restart. The button appears
    // when the screen starts to work while the sheet is open, as the next test shows.
    EXPECT_FALSE(sheet->restartButton()->isVisible());
    EXPECT_TRUE(sheet->doneButton()->isVisible());
    EXPECT_EQ(sheet->width(), 480);
    widgetShot(*sheet, "permissions-all-good");
}

TEST_F(PermissionsTest, RowsFollowTheChecksAndRestartIsOfferedOnceTheScreenWorks) {
    auto report = allGood();
    report.screen = {Access::notAllowed, "No X11 display was found."};
    report.camera = {Access::missing, "No camera found."};
    report.microphone = {Access::notAllowed, "The sound server isn't running."};
    auto checks = std::make_shared<FakeChecks>(report);
    auto sheet = open(checks);
    // The rows run screen, microphone, camera: the one missing device is the camera, and its "Not
    // found" comes last.
    EXPECT_EQ(marks(*sheet), QStringList({"Not allowed", "Not allowed", "Not found"}));
    EXPECT_FALSE(sheet->restartButton()->isVisible());
    // A fix line under a two-line description leaves both whole.
    EXPECT_EQ(squeezedLabels(*sheet), std::vector<std::string>{});
    widgetShot(*sheet, "permissions-problems");
    {
        // The theme is set on the application and not on one sheet, so it is applied before the
        // dark sheet is built and put back afterwards for the first sheet and later tests.
        ui::Theme::apply(uiApp(), ui::Appearance::dark);
        auto dark = open(checks);
        EXPECT_EQ(squeezedLabels(*dark), std::vector<std::string>{});
        widgetShot(*dark, "permissions-problems-dark");
        ui::Theme::apply(uiApp(), ui::Appearance::light);
    }

    // Only the screen is mended. The microphone and camera still fail, so the restart offer is
    // shown to depend on the screen alone.
    report.screen = {Access::allowed, {}};
    checks->set(report);
    ASSERT_TRUE(pumpUntil([&] { return sheet->restartButton()->isVisible(); }));
    EXPECT_TRUE(sheet->restartButton()->isDefault()) << "Return restarts";
}

// The real checks of a desktop: a private X server, sound daemon and the test-pattern camera.
TEST_F(PermissionsTest, RealChecksOnATestDesktop) {
    std::string skip;
    auto xvfb = XvfbServer::start({640, 480, 24}, skip);
    if (!xvfb) GTEST_SKIP() << skip;
    auto pulse = PulseServer::start(skip);
    if (!pulse) GTEST_SKIP() << skip;
    auto env = pulse->env();
    env.push_back(xvfb->envEntry());
    // Set explicitly, so that a Wayland session on the machine running the test doesn't decide the
    // result.
    env.push_back("XDG_SESSION_TYPE=x11");
    ScopedEnv scoped(env);
    settings.set(v4l2::V4l2Cameras::kTestPatternSetting, true);
    // Nothing creates this dev folder, so the camera found below can only be the test pattern and
    // not a device of the machine.
    std::shared_ptr<SetupChecks> checks = SetupChecks::system(settings, dir / "dev");

    auto report = checks->probe();
    EXPECT_EQ(report.screen.access, Access::allowed);
    EXPECT_EQ(report.microphone.access, Access::allowed) << report.microphone.fix;
    EXPECT_EQ(report.camera.access, Access::allowed);

    auto sheet = open(checks);
    EXPECT_EQ(marks(*sheet), QStringList({"Allowed", "Allowed", "Allowed"}));
    // A sound server that goes away shows at the next check, one second later.
    pulse->stop();
    ASSERT_TRUE(pumpUntil(
        [&] { return sheet->report() && sheet->report()->microphone.access == Access::notAllowed; },
        5));
    EXPECT_EQ(sheet->report()->microphone.fix,
              "The sound server isn't running. Start PulseAudio or PipeWire, then check again.");

    // The checks were made while this setting was on. The next probe has to read it afresh to
    // report the camera as missing.
    settings.set(v4l2::V4l2Cameras::kTestPatternSetting, false);
    EXPECT_EQ(checks->probe().camera.access, Access::missing) << "no devices in this folder";

    // A Wayland session without a screen-cast portal on its bus.
    ScopedEnv wayland({"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-velmo-none",
                       "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"});
    // The same checks object now describes another session, because each probe reads the
    // environment anew. The private X server is still running and DISPLAY still names it, yet the
    // screen counts as not allowed: in a Wayland session the portal decides, and the bus address
    // leads to no socket.
    report = checks->probe();
    EXPECT_TRUE(report.wayland);
    EXPECT_EQ(report.screen.access, Access::notAllowed);
    EXPECT_NE(report.screen.fix.find("xdg-desktop-portal"), std::string::npos);
}

// The note's shortcut sentence follows the desktop's answer as the new-recording sheet's does: a
// desktop that offers the portal but has no shortcut service behind it refuses them.
TEST_F(PermissionsTest, WaylandSessionShowsTheNote) {
    constexpr const char* kHeld = "the desktop holds the global shortcuts";
    constexpr const char* kInFront = "global shortcuts work only while it is in front";
    struct Case {
        bool desktopShortcuts;
        bool refused;
        const char* note;
        const char* shot;
    };
    // The note says the desktop holds the shortcuts only when they are offered and not refused.
    // Offered but refused reads the same as not offered at all.
    for (const Case& c : {Case{false, false, kInFront, "permissions-wayland"},
                          Case{true, false, kHeld, "permissions-wayland-desktop-keys"},
                          Case{true, true, kInFront, "permissions-wayland-keys-refused"}}) {
        SCOPED_TRACE(c.shot);
        auto report = allGood();
        report.wayland = true;
        report.desktopShortcuts = c.desktopShortcuts;
        report.screen = {Access::notAllowed, "This is a Wayland session."};
        // Shared with the sheet's callback, so the test can change the answer while the sheet is
        // open.
        auto refused = std::make_shared<bool>(c.refused);
        auto sheet = open(std::make_shared<FakeChecks>(report), [refused] { return *refused; });
        // Looks the label up on each call, since its text changes between checks. Without a
        // visible note it gives an empty string, which fails the comparisons below.
        auto note = [&] {
            for (auto* label : sheet->findChildren<QLabel*>())
                if (label->isVisible() && label->text().startsWith("This is a Wayland session:"))
                    return label->text();
            return QString();
        };
        EXPECT_TRUE(note().contains(c.note)) << note().toStdString();
        EXPECT_EQ(squeezedLabels(*sheet), std::vector<std::string>{});
        widgetShot(*sheet, c.shot);
        if (c.desktopShortcuts && !c.refused) {
            // The portal's error comes after the sheet opened: the next check says so.
            *refused = true;
            EXPECT_TRUE(pumpUntil([&] { return note().contains(kInFront); }))
                << note().toStdString();
        }
    }
}

TEST(SetupChecks, NoDisplayAndRefusedCamera) {
    TempDir dir;
    Settings settings(dir / "settings.json");
    // The sound address names a socket that is never created, which also keeps the probe away from
    // a daemon running on the machine.
    ScopedEnv env(
        {"DISPLAY=", "XDG_SESSION_TYPE=x11", "PULSE_SERVER=unix:" + (dir / "none").string()});
    EXPECT_FALSE(x11DisplayReachable());
    // A video device this account may not open.
    writeText(dir / "dev" / "video0", "");
    // The file exists but can't be opened, which is what separates "not allowed" from "missing"
    // for the camera.
    std::filesystem::permissions(dir / "dev" / "video0", std::filesystem::perms::none);
    auto report = SetupChecks::system(settings, dir / "dev")->probe();
    EXPECT_EQ(report.screen.access, Access::notAllowed);
    EXPECT_EQ(report.microphone.access, Access::notAllowed);
    if (::geteuid() != 0) { // root opens anything
        EXPECT_EQ(report.camera.access, Access::notAllowed);
    }
}

} // namespace
} // namespace velmo::test
