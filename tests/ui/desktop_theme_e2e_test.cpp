// The real velmo on a private desktop whose settings portal asks for dark windows, then light,
// then dark again: the library follows each change while it is shown, and every text of the
// editor stays readable.

#include "fake_settings_portal.h"
#include "model/project.h"
#include "support/media_fixture.h"
#include "support/take_fixture.h"
#include "support/ui_session.h"
#include "test_paths.h"
#include "ui_test_support.h"

#include <QHash>
#include <QImage>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <sstream>

namespace velmo::test {
namespace {

constexpr const char* kTitle = "Brisora Recorder";

std::string busAddress(const UiSession& session) {
    for (const auto& entry : session.env())
        if (entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0) return entry.substr(25);
    return {};
}

// The relative luminance of a colour on the screen.
double luminance(QRgb c) {
    auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}

// The contrast of a text in a part of the screen: its most common colour (the ground) against the
// pixel that differs most from it (the ink), as a ratio from 1 (nothing to see) to 21.
double contrast(const QImage& shot, QRect box) {
    box &= shot.rect();
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[shot.pixel(x, y) & 0xffffff];
    if (counts.isEmpty()) return 1;
    QRgb ground = counts.begin().key();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > counts[ground]) ground = it.key();
    const double g = luminance(ground);
    double ink = g;
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (std::abs(luminance(it.key()) - g) > std::abs(ink - g)) ink = luminance(it.key());
    return (std::max(g, ink) + 0.05) / (std::min(g, ink) + 0.05);
}

struct TextBox {
    QRect box;
    std::string name;
};

class DarkDesktopApp : public DesktopTest {
protected:
    // Every named text of these roles showing now, with its place on the screen.
    std::vector<TextBox> texts(const std::vector<std::string>& roles) {
        std::vector<TextBox> out;
        for (const auto& role : roles) {
            std::istringstream lines(session->accessible({"boxes", role}).output);
            std::string line;
            while (std::getline(lines, line)) {
                std::istringstream in(line);
                int x, y, w, h;
                std::string name;
                if (!(in >> x >> y >> w >> h)) continue;
                std::getline(in >> std::ws, name);
                out.push_back({QRect(x, y, w, h), name});
            }
        }
        return out;
    }
};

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

// The desktop turns dark while the editor is open, then light again: every text that could be
// read before can be read after each change, in the menu bar, the toolbar, the timeline and the
// inspector alike.
TEST_F(DarkDesktopApp, EveryTextStaysReadableWhenTheDesktopChangesWhileTheEditorIsOpen) {
    const auto folder = session->library() / "Velmo 2026-03-01 at 09.00.00";
    std::filesystem::create_directories(folder);
    writePatternMovie(folder / "screen.mov");
    Recording r;
    r.duration = 3;
    r.pixelSize = {320, 240};
    Project(folder, r, Edit{}).save();
    auto bus = QDBusConnection::connectToBus(QString::fromStdString(busAddress(*session)),
                                             QStringLiteral("fake-settings-portal"));
    FakeSettingsPortal portal;
    portal.bus = &bus;
    portal.scheme = 2;
    ASSERT_TRUE(bus.registerVirtualObject(FakeSettingsPortal::kPath, &portal));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    velmo = session->launch(VELMO_BINARY, {}, UiSession::accessibleEnv());
    ASSERT_TRUE(waitFor([&] { return session->hasWindow(kTitle); }, 60));
    const std::string window = session->waitForWindow(kTitle, std::chrono::seconds(5)).value();
    session->xdotool({"windowsize", "--sync", window, "1100", "760"});
    firstCardMenuItem(*session, window, 1);
    ASSERT_TRUE(waitFor([&] {
        return session->accessible("find", "Smooth corners", "check box").status == 0;
    })) << "no inspector";

    // The texts a user reads in light, the labels that show nothing (scrolled away) left out.
    std::vector<TextBox> readable;
    const QImage light = capture("root");
    for (auto& text : texts({"label", "check box", "menu"}))
        if (contrast(light, text.box) >= 3) readable.push_back(text);
    std::vector<std::string> names;
    for (const auto& text : readable)
        names.push_back(text.name);
    for (const char* wanted : {"Smooth corners"})
        EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;

    // The inspector, at the right of the window: mostly its ground.
    const auto g = session->geometry(window);
    ASSERT_TRUE(g);
    const QRect inspector(g->x + g->width - 300, g->y + g->height / 3, 290, g->height / 3);
    auto meanGrey = [&](const QImage& shot) {
        long sum = 0;
        for (int y = inspector.top(); y <= inspector.bottom(); ++y)
            for (int x = inspector.left(); x <= inspector.right(); ++x)
                sum += qGray(shot.pixel(x, y));
        return sum / (inspector.width() * inspector.height());
    };
    auto unreadable = [&](const QImage& shot) {
        std::string out;
        for (const auto& text : readable)
            if (contrast(shot, text.box) < 3) out += " \"" + text.name + "\"";
        return out;
    };
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "to dark" : "back to light");
        portal.change(dark ? 1 : 2);
        std::string left;
        // The whole window changed, and every text with it.
        EXPECT_TRUE(waitFor([&] {
            const QImage shot = capture("root");
            const bool changed = dark ? meanGrey(shot) < 90 : meanGrey(shot) > 170;
            left = unreadable(shot);
            return changed && left.empty();
        })) << "unreadable:"
            << left;
        session->shot(window, dark ? "e2e-editor-dark-desktop" : "e2e-editor-light-again");
    }
    session->key(window, "ctrl+q");
    EXPECT_EQ(velmo->wait(std::chrono::seconds(30)), 0);
    bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-settings-portal"));
}

} // namespace
} // namespace velmo::test
