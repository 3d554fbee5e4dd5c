#pragma once

// A desktop's settings portal (org.freedesktop.portal.Settings) that knows only the colour
// scheme: 1 dark, 2 light, 0 no preference. Register it at kPath under the name
// org.freedesktop.portal.Desktop; it answers while the events of its thread are processed.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

namespace velmo::test {

// Answers ReadOne (or only Read, as older portals) for the colour scheme and announces changes.
class FakeSettingsPortal final : public QDBusVirtualObject {
public:
    static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char* kInterface = "org.freedesktop.portal.Settings";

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

} // namespace velmo::test
