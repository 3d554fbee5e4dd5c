// On Wayland the recording keys are bound through the desktop's GlobalShortcuts portal, here a
// fake one on a private bus.

#include "platform/desktop/portal_shortcut_entry.h"
#include "platform/desktop/portal_shortcuts.h"
#include "support/child_process.h"
#include "support/private_bus.h"
#include "support/temp_dir.h"
#include "ui/shell/global_shortcuts.h"
#include "ui/shell/qt_main_loop.h"
#include "ui_test_support.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <gtest/gtest.h>
#include <vector>

namespace velmo::test {
namespace {

// Plays the desktop's side of the GlobalShortcuts portal on a private bus and checks what the
// shortcut code asks for and reports. The fixture starts the bus daemon and puts the fake portal
// on it under the portal's well-known name. A client call is answered at once with a request path,
// and its result follows as a signal on that path; key presses are signals too. Since all of this
// arrives asynchronously, the tests wait for a condition before they check anything.
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// The portal's GlobalShortcuts interface: sessions, binding (answered with `bindAnswer`) and
// presses.
class FakeShortcutsPortal final : public QDBusVirtualObject {
public:
    // When false, property queries get an UnknownInterface error, as on a desktop whose portal has
    // no global shortcuts.
    bool hasInterface = true;
    uint bindAnswer = 0; // 0 bound, 1 declined by the user
    // Set by each CreateSession and sent along with every press, so a press makes sense only after
    // a session exists.
    QString session;
    QList<PortalShortcutEntry> asked; // what BindShortcuts got
    // Not owned, and used only by press(), so it must be set before the first press. Calls are
    // answered on the connection they came in on.
    QDBusConnection* bus = nullptr;

    // Returning true means the message has been answered, even if with an error; false leaves the
    // answer to Qt. CreateSession and BindShortcuts differ only in their results and code, and
    // share the reply and the Response signal at the end.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const auto& args = message.arguments();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            // The first argument names the interface being asked about. Whatever property is
            // requested, the answer is 1.
            if (hasInterface && args.value(0).toString() == kInterface)
                connection.send(message.createReply(
                    QVariant::fromValue(QDBusVariant(QVariant::fromValue(uint(1))))));
            else
                connection.send(message.createErrorReply(QDBusError::UnknownInterface, "no"));
            return true;
        }
        if (message.interface() != kInterface) return false;
        // Turns the caller's unique bus name into a path element: ":1.42" becomes "1_42".
        auto sender = message.service().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        // The options are the last argument of both methods. They arrive in D-Bus form and need
        // the cast to become a map.
        auto options = qdbus_cast<QVariantMap>(args.last());
        // Built from the caller's name and its own token, so the client can work out the path
        // beforehand and listen on it before the answer comes. With sender "1_42" and token "t1"
        // it ends in "request/1_42/t1".
        auto request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                           .arg(sender, options.value("handle_token").toString());
        QVariantMap results;
        uint code = 0;
        if (message.member() == QLatin1String("CreateSession")) {
            session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                          .arg(sender, options.value("session_handle_token").toString());
            results.insert("session_handle", session);
        } else if (message.member() == QLatin1String("BindShortcuts")) {
            // Argument 0 is the session, argument 1 the list of shortcuts. The cast relies on the
            // type registrations in SetUp.
            asked = qdbus_cast<QList<PortalShortcutEntry>>(args.at(1));
            QList<PortalShortcutEntry> given;
            // Grants each shortcut with the trigger it preferred. The list is filled in even when
            // bindAnswer says declined, so a client must go by the code and not by the list.
            for (const auto& entry : asked)
                given.append({entry.id,
                              {{"description", entry.options.value("description")},
                               {"trigger_description", entry.options.value("preferred_trigger")}}});
            results.insert("shortcuts", QVariant::fromValue(given));
            code = bindAnswer;
        } else {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, "no"));
            return true;
        }
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        // Sent from the request's path, not from kPath, and after the method reply, so the client
        // can tell which call the result belongs to.
        auto response = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << code << results;
        connection.send(response);
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    // Sends the signal for any id, bound or not. The number is the timestamp, which the portal
    // declares as an unsigned 64-bit value, hence qulonglong.
    void press(const QString& id) {
        auto signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("Activated"));
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1)
               << QVariantMap();
        bus->send(signal);
    }
};

class GlobalShortcutsPortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping leaves SetUp here, but TearDown still runs, with portalBus null.
        if (!findProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
        uiApp();
        // Both the entry and the list of entries need registering before either can be packed into
        // or read from a message.
        qDBusRegisterMetaType<PortalShortcutEntry>();
        qDBusRegisterMetaType<QList<PortalShortcutEntry>>();
        address = "unix:path=" + (dir / "bus").string();
        bus = startPrivateBus(dir / "bus", {}, dir / "dbus.log");
        // Qt keeps connections by name for the whole process, and a name in use would return the
        // old connection. The static counter gives each test a new one, "shortcuts-portal-1", then
        // "shortcuts-portal-2".
        ++connections;
        portalBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(address),
                                          QStringLiteral("shortcuts-portal-%1").arg(connections)));
        ASSERT_TRUE(portalBus->isConnected());
        portal.bus = portalBus.get();
        // The object goes on the connection before the service name is claimed, so whoever sees
        // the name finds the portal answering.
        ASSERT_TRUE(portalBus->registerVirtualObject(kPath, &portal));
        ASSERT_TRUE(portalBus->registerService("org.freedesktop.portal.Desktop"));
    }
    void TearDown() override {
        // This only drops the name from Qt's table; the connection closes when portalBus, the
        // remaining reference, is destroyed with the fixture.
        if (portalBus) QDBusConnection::disconnectFromBus(portalBus->name());
    }

    // No X display: only the portal can hold the keys.
    ui::GlobalShortcuts::Desktop desktop() const { return {":987654", true, address}; }

    static inline int connections = 0;
    // Declared first and so destroyed last, after the daemon whose socket and log are inside it.
    TempDir dir;
    std::string address;
    std::unique_ptr<ChildProcess> bus;
    std::unique_ptr<QDBusConnection> portalBus;
    FakeShortcutsPortal portal;
    ui::QtMainLoop loop;
    std::vector<std::uint32_t> actions;
};

TEST_F(GlobalShortcutsPortalTest, BindsTheRecordingKeysAndAPressReachesItsAction) {
    ui::GlobalShortcuts shortcuts(
        loop, [&](std::uint32_t id, std::uint32_t) { actions.push_back(id); }, desktop());
    // Binding takes several messages back and forth, so nothing about the keys can be checked
    // until this holds.
    ASSERT_TRUE(waitFor([&] { return shortcuts.heldByDesktop(); }));
    EXPECT_TRUE(shortcuts.available());
    EXPECT_EQ(shortcuts.registered(), 3u);
    // Fatal, because the lines below index the list up to 2.
    ASSERT_EQ(portal.asked.size(), 3);
    EXPECT_EQ(portal.asked[0].options.value("description").toString(), "Start recording");
    EXPECT_EQ(portal.asked[0].options.value("preferred_trigger").toString(), "LOGO+SHIFT+r");
    EXPECT_EQ(portal.asked[1].options.value("preferred_trigger").toString(), "LOGO+SHIFT+p");
    EXPECT_EQ(portal.asked[2].options.value("description").toString(), "Stop recording");
    // Pressed in another order than bound: the keys were asked for as start, pause, stop, with
    // actions 0, 1, 2. Start, stop, pause must therefore arrive as 0, 2, 1, which shows that the
    // id picks the action.
    for (const auto* id : {"start-recording", "stop-recording", "pause-recording"})
        portal.press(id);
    ASSERT_TRUE(waitFor([&] { return actions.size() == 3; }));
    EXPECT_EQ(actions, (std::vector<std::uint32_t>{0, 2, 1}));
}

// Uses PortalShortcuts directly to see the exact state. A missing interface must end as
// unavailable and a refusal as declined, both with nothing bound.
TEST_F(GlobalShortcutsPortalTest, WithoutThePortalOrItsConsentNoKeyIsHeld) {
    using State = PortalShortcuts::State;
    struct Case {
        const char* name;
        bool hasInterface;
        uint bindAnswer;
        State expected;
    };
    for (const Case& c : {Case{"no interface", false, 0, State::unavailable},
                          Case{"declined", true, 1, State::declined}}) {
        SCOPED_TRACE(c.name);
        portal.hasInterface = c.hasInterface;
        portal.bindAnswer = c.bindAnswer;
        std::vector<State> states;
        // Declared after the states its callback writes to, so it is destroyed before them in each
        // round.
        auto binding = PortalShortcuts::bind(
            {{"start-recording", "Start recording", "LOGO+SHIFT+r"}},
            [&](const std::string&) { actions.push_back(0); },
            [&](State state) { states.push_back(state); }, address);
        ASSERT_TRUE(waitFor([&] { return !states.empty(); }));
        // Comparing the whole list also checks that the state was reported once, not several
        // times.
        EXPECT_EQ(states, std::vector<State>{c.expected});
        EXPECT_EQ(binding->state(), c.expected);
        EXPECT_TRUE(binding->bound().empty());
        // Without the interface the client must not get as far as BindShortcuts; when declined, it
        // has asked for its one key.
        EXPECT_EQ(portal.asked.size(), c.hasInterface ? 1 : 0);
        // Both cases share the fake portal, so the record is emptied before the next one.
        portal.asked.clear();
    }
}

} // namespace
} // namespace velmo::test
