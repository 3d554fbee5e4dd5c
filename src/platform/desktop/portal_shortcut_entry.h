#pragma once

// One entry of the GlobalShortcuts portal's a(sa{sv}) shortcut lists, for QtDBus.

#include <QDBusArgument>
#include <QString>
#include <QVariantMap>

namespace velmo {

struct PortalShortcutEntry {
    QString id;
    QVariantMap options;
};

inline QDBusArgument& operator<<(QDBusArgument& out, const PortalShortcutEntry& entry) {
    out.beginStructure();
    out << entry.id << entry.options;
    out.endStructure();
    return out;
}

inline const QDBusArgument& operator>>(const QDBusArgument& in, PortalShortcutEntry& entry) {
    in.beginStructure();
    in >> entry.id >> entry.options;
    in.endStructure();
    return in;
}

} // namespace velmo

Q_DECLARE_METATYPE(velmo::PortalShortcutEntry)
