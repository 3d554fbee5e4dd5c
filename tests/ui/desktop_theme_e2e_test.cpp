// The real velmo on a private desktop whose settings portal asks for dark windows, then light,
// then dark again: the library follows each change while it is shown.

#include "fake_settings_portal.h"
#include "support/take_fixture.h"
#include "support/ui_session.h"
#include "test_paths.h"
#include "ui_test_support.h"

#include <QImage>
#include <chrono>
#include <gtest/gtest.h>

namespace velmo::test {
namespace {

constexpr const char* kTitle = "Brisora Recorder";

std::string busAddress(const UiSession& session) {
    for (const auto& entry : session.env())
        if (entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0) return entry.substr(25);
    return {};
}

class DarkDesktopApp : public DesktopTest {};

TEST_F(DarkDesktopApp, TheLibraryFollowsTheDesktopsColourScheme) {
    for (int i = 0; i < 2; ++i)
        makeTake(session->library(), {"Velmo 2026-03-0" + std::to_string(i + 1) + " at 09.00.00",
                                      "Take " + std::to_string(i + 1),
                                      3.0,
                                      {320, 240}});
    auto bus = QDBusConnection::connectToBus(QString::fromStdString(busAddress(*session)),
                                             QStringLiteral("fake-settings-portal"));
    FakeSettingsPortal portal;
    portal.bus = &bus;
    portal.scheme = 1;
    ASSERT_TRUE(bus.registerVirtualObject(FakeSettingsPortal::kPath, &portal));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    velmo = session->launch(VELMO_BINARY);
    // Events are pumped while waiting: the portal answers from this thread.
    ASSERT_TRUE(waitFor([&] { return session->hasWindow(kTitle); }, 60));
    const std::string window = session->waitForWindow(kTitle, std::chrono::seconds(5)).value();

    // The sidebar, and the takes area below the cards.
    auto lightness = [&](const QImage& shot) {
        const int sidebar = shot.pixelColor(100, shot.height() / 2).lightness();
        const int takes = shot.pixelColor(shot.width() * 2 / 3, shot.height() - 60).lightness();
        return std::pair{sidebar, takes};
    };
    // Both parts show the appearance asked for.
    auto shows = [&](bool dark) {
        return waitFor([&] {
            const QImage shot = capture(window);
            if (shot.isNull()) return false;
            auto [sidebar, takes] = lightness(shot);
            return dark ? sidebar < 90 && takes < 90 : sidebar > 180 && takes > 180;
        });
    };
    EXPECT_TRUE(shows(true)) << "not dark at start";
    session->shot(window, "e2e-dark-desktop");
    portal.change(2);
    EXPECT_TRUE(shows(false)) << "not light after the desktop changed";
    session->shot(window, "e2e-dark-desktop-to-light");
    portal.change(1);
    EXPECT_TRUE(shows(true)) << "not dark again";
    bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-settings-portal"));
}

} // namespace
} // namespace velmo::test
