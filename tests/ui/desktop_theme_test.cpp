// The appearance follows the desktop's settings portal, here a fake one on a private bus.

#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "ui/kit/desktop_theme.h"
#include "ui_test_support.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace velmo::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";

// Answers ReadOne (or only Read, as older portals) for the colour scheme and announces changes.
class FakePortal final : public QDBusVirtualObject {
public:
    uint scheme = 1;
    bool hasReadOne = true;
    QDBusConnection* bus = nullptr;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String(kInterface)) return false;
        if (message.member() == QLatin1String("ReadOne") && hasReadOne) {
            connection.send(message.createReply(
                QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)))));
        } else if (message.member() == QLatin1String("Read")) {
            // Read wraps the value once more.
            QDBusVariant inner(QVariant::fromValue(scheme));
            connection.send(
                message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(inner)))));
        } else {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, "no"));
        }
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    void change(uint next) {
        scheme = next;
        auto signal = QDBusMessage::createSignal(kPath, kInterface, "SettingChanged");
        signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
               << QVariant::fromValue(QDBusVariant(QVariant::fromValue(next)));
        bus->send(signal);
    }
};

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class DesktopThemeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!findProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
        uiApp();
        address = "unix:path=" + (dir / "bus").string();
        bus = std::make_unique<ChildProcess>(std::vector<std::string>{"dbus-daemon", "--session",
                                                                      "--nofork", "--nopidfile",
                                                                      "--address=" + address},
                                             ChildProcess::Options{{}, dir / "dbus.log", {}});
        ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(dir / "bus"); }));
        ++connections;
        portalBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromStdString(address), QStringLiteral("portal-%1").arg(connections)));
        ASSERT_TRUE(portalBus->isConnected());
        portal = std::make_unique<FakePortal>();
        portal->bus = portalBus.get();
        ASSERT_TRUE(portalBus->registerVirtualObject(kPath, portal.get()));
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
    std::unique_ptr<FakePortal> portal;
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

} // namespace
} // namespace velmo::test
