// The appearance follows the desktop's settings portal, here a fake one on a private bus.

#include "fake_settings_portal.h"
#include "support/child_process.h"
#include "support/private_bus.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "ui/kit/desktop_theme.h"
#include "ui_test_support.h"

#include <QDBusConnection>
#include <gtest/gtest.h>

namespace velmo::test {
namespace {

class DesktopThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!findProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
        uiApp();
        address = "unix:path=" + (dir / "bus").string();
        bus = startPrivateBus(dir / "bus", {}, dir / "dbus.log");
        ++connections;
        portalBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromStdString(address), QStringLiteral("portal-%1").arg(connections)));
        ASSERT_TRUE(portalBus->isConnected());
        portal = std::make_unique<FakeSettingsPortal>();
        portal->bus = portalBus.get();
        ASSERT_TRUE(portalBus->registerVirtualObject(FakeSettingsPortal::kPath, portal.get()));
        ASSERT_TRUE(portalBus->registerService("org.freedesktop.portal.Desktop"));
    }
    void TearDown() override {
        if (portalBus) QDBusConnection::disconnectFromBus(portalBus->name());
        ui::Theme::apply(uiApp(), ui::Appearance::light);
    }

    static inline int connections = 0;
    TempDir dir;
    std::string address;
    std::unique_ptr<ChildProcess> bus;
    std::unique_ptr<QDBusConnection> portalBus;
    std::unique_ptr<FakeSettingsPortal> portal;
};

TEST_F(DesktopThemeTest, FollowsThePortalAndItsChanges) {
    // Neither GTK nor KDE settings: the fallback is the palette, light.
    ScopedEnv desktop({"GTK_THEME=", "XDG_CONFIG_HOME=" + dir.path().string()});
    ui::Theme::apply(uiApp(), ui::Appearance::light);
    ui::DesktopTheme theme(uiApp(), address);
    ASSERT_TRUE(pumpUntil([&] { return theme.appearance() == ui::Appearance::dark; }));
    EXPECT_EQ(ui::Theme::current(), ui::Appearance::dark);
    auto announce = [&](uint scheme, ui::Appearance expected) {
        portal->change(scheme);
        return pumpUntil(
            [&] { return theme.appearance() == expected && ui::Theme::current() == expected; });
    };
    EXPECT_TRUE(announce(2, ui::Appearance::light));
    EXPECT_TRUE(announce(1, ui::Appearance::dark));
    // No preference: back to what the desktop's files and palette say.
    EXPECT_TRUE(announce(0, ui::Appearance::light));
}

TEST_F(DesktopThemeTest, AnOlderPortalIsReadWithRead) {
    portal->hasReadOne = false;
    ui::DesktopTheme theme(uiApp(), address);
    ASSERT_TRUE(pumpUntil([&] { return theme.appearance() == ui::Appearance::dark; }));
}

TEST_F(DesktopThemeTest, GoingAwayWhileStillConnectingIsSafe) {
    // The portal is followed from a thread of its own: ending at once must wait for it, and
    // the next one still gets its answer.
    { ui::DesktopTheme early(uiApp(), address); }
    ui::DesktopTheme theme(uiApp(), address);
    ASSERT_TRUE(pumpUntil([&] { return theme.appearance() == ui::Appearance::dark; }));
}

} // namespace
} // namespace velmo::test
