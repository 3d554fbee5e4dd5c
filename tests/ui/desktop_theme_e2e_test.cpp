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
#include <memory>
#include <optional>
#include <sstream>

namespace velmo::test {
namespace {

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

constexpr int kIconWidthAtMost = 24;

// The columns of a button that its icon takes, found on a shot where it shows: the first run
// of columns with ink from the button's leading edge (a one-column gap inside the symbol allowed).
// None when the button shows no icon there.
std::optional<QRect> iconArea(const QImage& shot, QRect button) {
    button &= shot.rect();
    QHash<QRgb, int> counts;
    for (int y = button.top(); y <= button.bottom(); ++y)
        for (int x = button.left(); x <= button.right(); ++x)
            ++counts[shot.pixel(x, y) & 0xffffff];
    if (counts.isEmpty()) return std::nullopt;
    QRgb ground = counts.begin().key();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it.value() > counts[ground]) ground = it.key();
    const double g = luminance(ground);
    auto inked = [&](int x) {
        for (int y = button.top(); y <= button.bottom(); ++y) {
            const double l = luminance(shot.pixel(x, y));
            if ((std::max(l, g) + 0.05) / (std::min(l, g) + 0.05) >= 1.5) return true;
        }
        return false;
    };
    int first = button.left();
    while (first <= button.right() && !inked(first))
        ++first;
    // An icon starts near the leading edge; ink further in is the button's text.
    if (first > button.left() + 12) return std::nullopt;
    int end = first;
    while (end <= button.right() && (inked(end) || (end + 1 <= button.right() && inked(end + 1))))
        ++end;
    // Wider ink is a picture (a background swatch), not a symbol drawn in the theme's colours.
    if (end - first > kIconWidthAtMost) return std::nullopt;
    return QRect(first, button.top(), end - first, button.height());
}

struct TextBox {
    QRect box;
    std::string name;
};

class DarkDesktopApp : public DesktopTest {
protected:
    void TearDown() override {
        if (portal_) {
            bus_->unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
            bus_.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-settings-portal"));
        }
        DesktopTest::TearDown();
    }

    // A settings portal on the session's bus that answers `scheme` (1 dark, 2 light) until it
    // is changed; none when it could not be registered.
    FakeSettingsPortal* startPortal(uint scheme) {
        bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            QString::fromStdString(busAddress(*session)), QStringLiteral("fake-settings-portal")));
        portal_ = std::make_unique<FakeSettingsPortal>();
        portal_->bus = bus_.get();
        portal_->scheme = scheme;
        if (!bus_->registerVirtualObject(FakeSettingsPortal::kPath, portal_.get()) ||
            !bus_->registerService(QStringLiteral("org.freedesktop.portal.Desktop")))
            return nullptr;
        return portal_.get();
    }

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

private:
    std::unique_ptr<QDBusConnection> bus_;
    std::unique_ptr<FakeSettingsPortal> portal_;
};

TEST_F(DarkDesktopApp, TheLibraryFollowsTheDesktopsColourScheme) {
    for (int i = 0; i < 2; ++i)
        makeTake(session->library(), {"Velmo 2026-03-0" + std::to_string(i + 1) + " at 09.00.00",
                                      "Take " + std::to_string(i + 1),
                                      3.0,
                                      {320, 240}});
    auto* portal = startPortal(1);
    ASSERT_TRUE(portal);

    velmo = session->launch(VELMO_BINARY);
    // Events are pumped while waiting: the portal answers from this thread.
    ASSERT_TRUE(waitFor([&] { return session->hasWindow(kMainTitle); }, 60));
    const std::string window = session->waitForWindow(kMainTitle, std::chrono::seconds(5)).value();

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
    portal->change(2);
    EXPECT_TRUE(shows(false)) << "not light after the desktop changed";
    session->shot(window, "e2e-dark-desktop-to-light");
    portal->change(1);
    EXPECT_TRUE(shows(true)) << "not dark again";
}

// The desktop turns dark while the editor is open, then light again: every text and every
// button's icon that could be seen before can be seen after each change, in the menu bar, the
// toolbar, the transport bar, the timeline and the inspector alike.
TEST_F(DarkDesktopApp, EveryTextStaysReadableWhenTheDesktopChangesWhileTheEditorIsOpen) {
    const auto folder = session->library() / "Velmo 2026-03-01 at 09.00.00";
    std::filesystem::create_directories(folder);
    writePatternMovie(folder / "screen.mov");
    Recording r;
    r.duration = 3;
    r.pixelSize = {320, 240};
    Project(folder, r, Edit{}).save();
    auto* portal = startPortal(2);
    ASSERT_TRUE(portal);

    velmo = session->launch(VELMO_BINARY, {}, UiSession::accessibleEnv());
    ASSERT_TRUE(waitFor([&] { return session->hasWindow(kMainTitle); }, 60));
    const std::string window = session->waitForWindow(kMainTitle, std::chrono::seconds(5)).value();
    session->xdotool({"windowsize", "--sync", window, "1100", "760"});
    firstCardMenuItem(*session, window, 1);
    ASSERT_TRUE(waitFor([&] {
        return session->accessible("find", "Smooth corners", "check box").status == 0;
    })) << "no inspector";

    // One edit, so that Undo shows its icon undimmed: a click on the check box, made again
    // until Undo is enabled; then the pointer rests on the preview, away from every button.
    ASSERT_TRUE(waitFor([&] {
        if (session->accessible({"enabled", "Undo", "push button"}).status == 0) return true;
        std::istringstream box(session->accessible("find", "Smooth corners", "check box").output);
        int x = 0, y = 0, w = 0, h = 0;
        if (box >> x >> y >> w >> h)
            session->xdotool({"mousemove", "--sync", std::to_string(x + h / 2),
                              std::to_string(y + h / 2), "click", "1"});
        return false;
    })) << "Undo never enabled";
    if (const auto at = session->geometry(window))
        session->xdotool(
            {"mousemove", "--sync", std::to_string(at->x + 200), std::to_string(at->y + 300)});

    // The texts a user reads in light, the labels that show nothing (scrolled away) left out;
    // the buttons' icons, found where they show in light.
    const std::vector<std::string> buttonRoles = {"push button", "toggle button"};
    std::vector<TextBox> readable, icons;
    const QImage light = capture("root");
    for (auto& text : texts({"label", "check box", "menu"}))
        if (contrast(light, text.box) >= 3) readable.push_back(text);
    for (auto& button : texts(buttonRoles)) {
        auto area = iconArea(light, button.box);
        if (!area || contrast(light, *area) < 3) continue;
        icons.push_back({*area, button.name});
        // The button's text, beside its icon.
        const QRect text(area->right() + 1, button.box.top(), button.box.right() - area->right(),
                         button.box.height());
        if (contrast(light, text) >= 3) readable.push_back({text, button.name});
    }
    auto named = [](const std::vector<TextBox>& boxes) {
        std::vector<std::string> names;
        for (const auto& box : boxes)
            names.push_back(box.name);
        return names;
    };
    const auto names = named(readable);
    for (const char* wanted : {"Smooth corners", "Takes", "Edit", "Add"})
        EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
    const auto iconNames = named(icons);
    for (const char* wanted :
         {"Takes", "Undo", "Redo", "Inspector", "Play", "Edit", "Add", "Timeline Options"})
        EXPECT_NE(std::find(iconNames.begin(), iconNames.end(), wanted), iconNames.end())
            << "no icon in light: " << wanted;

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
        for (const auto& icon : icons)
            if (contrast(shot, icon.box) < 3) out += " icon of \"" + icon.name + "\"";
        return out;
    };
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "to dark" : "back to light");
        portal->change(dark ? 1 : 2);
        std::string left;
        // The whole window changed, and every text and icon with it.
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
}

} // namespace
} // namespace velmo::test
