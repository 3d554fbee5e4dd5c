/*
 * Runs the portal's handshake as a chain of asynchronous D-Bus steps: read the interface version,
 * create a session, bind the shortcuts, then pass on presses. Both portal methods go through
 * request(), and their results arrive in response(), which tells them apart by whether session_ is
 * set yet. finish() records how the chain ended and tells the owner. Nothing is locked, so a
 * binding has to stay on the thread whose event loop delivers its signals.
 */
#include "platform/desktop/portal_shortcuts.h"

#include "platform/desktop/portal_shortcut_entry.h"
#include "platform/process/log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>

namespace velmo {
namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

QDBusMessage versionCall() {
    auto call = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << kInterface << QStringLiteral("version");
    return call;
}

// The number may still be wrapped in a QDBusVariant, as a property read returns a variant. A value
// that can't be read as a number gives 0, which the constructor treats as no portal.
std::uint32_t versionOf(const QVariant& reply) {
    QVariant v = reply;
    if (v.userType() == qMetaTypeId<QDBusVariant>()) v = qvariant_cast<QDBusVariant>(v).variant();
    bool ok = false;
    auto version = v.toUInt(&ok);
    return ok ? version : 0;
}

class Binding final : public QObject, public PortalShortcuts {
    Q_OBJECT
public:
    Binding(std::vector<PortalShortcut> shortcuts, Activated activated, Changed changed,
            const std::string& busAddress)
        : shortcuts_(std::move(shortcuts)), activated_(std::move(activated)),
          changed_(std::move(changed)),
          bus_(busAddress.empty() ? QDBusConnection::sessionBus()
                                  : QDBusConnection::connectToBus(
                                        QString::fromStdString(busAddress),
                                        QStringLiteral("velmo-shortcuts-%1").arg(++connections_))),
          ownConnection_(!busAddress.empty()) {
        // QtDBus can marshal the shortcut list only once both the entry and the list of entries
        // are registered, so this comes before any portal call.
        qDBusRegisterMetaType<PortalShortcutEntry>();
        qDBusRegisterMetaType<QList<PortalShortcutEntry>>();
        // The caller doesn't have the object yet, so this state is set without calling changed_
        // and is found through state().
        if (!bus_.isConnected()) {
            state_ = State::unavailable;
            return;
        }
        // The watcher is a child of this object: when the binding is destroyed early the watcher
        // goes too, and its lambda can't run on a dead object.
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(versionCall()), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    QDBusPendingReply<QDBusVariant> reply = *w;
                    if (reply.isError() || versionOf(reply.argumentAt(0)) < 1)
                        finish(State::unavailable);
                    else
                        createSession();
                });
    }

    // Close goes out before the connection is given up, and no reply is awaited. Only a private
    // connection is disconnected, as the session bus connection is shared by the whole process.
    ~Binding() override {
        if (!session_.isEmpty() && bus_.isConnected())
            bus_.send(QDBusMessage::createMethodCall(
                kService, session_, QStringLiteral("org.freedesktop.portal.Session"),
                QStringLiteral("Close")));
        if (ownConnection_) QDBusConnection::disconnectFromBus(bus_.name());
    }

    State state() const override { return state_; }
    std::vector<std::string> bound() const override { return bound_; }

private slots:
    void response(const QDBusMessage& message) {
        // Only the awaited request counts; clearing pending_ right after makes a repeated Response
        // fall through here.
        if (message.path() != pending_ || message.arguments().size() < 2) return;
        pending_.clear();
        auto code = message.arguments().at(0).toUInt();
        auto results = qdbus_cast<QVariantMap>(message.arguments().at(1));
        if (code == 1) return finish(State::declined);
        if (code != 0) return finish(State::unavailable);
        // Without a session this answers CreateSession, otherwise BindShortcuts. The handle is
        // accepted as an object path or as a plain string.
        if (session_.isEmpty()) {
            auto handle = results.value(QStringLiteral("session_handle"));
            session_ = handle.userType() == qMetaTypeId<QDBusObjectPath>()
                           ? qvariant_cast<QDBusObjectPath>(handle).path()
                           : handle.toString();
            if (session_.isEmpty()) return finish(State::unavailable);
            bindShortcuts();
            return;
        }
        auto given = qdbus_cast<QList<PortalShortcutEntry>>(
            results.value(QStringLiteral("shortcuts")).value<QDBusArgument>());
        for (const auto& entry : given)
            bound_.push_back(entry.id.toStdString());
        // The desktop may grant only some of the shortcuts: one id out of three still gives
        // State::bound, while an empty list counts as declined.
        finish(bound_.empty() ? State::declined : State::bound);
    }

    void pressed(const QDBusMessage& message) {
        const auto& args = message.arguments();
        if (state_ != State::bound || args.size() < 2) return;
        // The signal comes from the portal's common object, so its session is compared with ours
        // before the press is passed on.
        if (qvariant_cast<QDBusObjectPath>(args.at(0)).path() != session_) return;
        activated_(args.at(1).toString().toStdString());
    }

private:
    // Calls a portal method answered later by a Response on the request object it names.
    void request(const QString& method, QList<QVariant> arguments, QVariantMap& options) {
        auto token = QStringLiteral("velmo%1").arg(++tokens_);
        // The request object's path is worked out in advance: sender ":1.42" and token "velmo2"
        // give a path ending in "request/1_42/velmo2".
        auto sender = bus_.baseService().mid(1).replace(QLatin1Char('.'), QLatin1Char('_'));
        pending_ =
            QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        options.insert(QStringLiteral("handle_token"), token);
        // Subscribed before the call is sent, since a Response that came first would be lost.
        follow(pending_);
        auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
        // Both methods take the options as their last argument, and handle_token has to be in them
        // by now.
        arguments.append(options);
        call.setArguments(arguments);
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    QDBusPendingReply<QDBusObjectPath> reply = *w;
                    if (reply.isError()) {
                        syslog::error("shortcuts", reply.error().message().toStdString());
                        finish(State::unavailable);
                        return;
                    }
                    // Older portals name the request object themselves.
                    if (reply.value().path() != pending_) follow(pending_ = reply.value().path());
                });
    }

    void follow(const QString& requestPath) {
        bus_.connect(kService, requestPath, kRequest, QStringLiteral("Response"), this,
                     SLOT(response(QDBusMessage)));
    }

    void createSession() {
        QVariantMap options;
        options.insert(QStringLiteral("session_handle_token"),
                       QStringLiteral("velmo%1").arg(++tokens_));
        request(QStringLiteral("CreateSession"), {}, options);
    }

    void bindShortcuts() {
        QList<PortalShortcutEntry> entries;
        for (const auto& s : shortcuts_) {
            PortalShortcutEntry entry;
            entry.id = QString::fromStdString(s.id);
            entry.options.insert(QStringLiteral("description"),
                                 QString::fromStdString(s.description));
            entry.options.insert(QStringLiteral("preferred_trigger"),
                                 QString::fromStdString(s.preferredTrigger));
            entries.append(entry);
        }
        // The subscription is in place before the bind is asked for, so it is ready once the state
        // becomes bound; pressed() drops signals until then.
        bus_.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                     SLOT(pressed(QDBusMessage)));
        QVariantMap options;
        request(QStringLiteral("BindShortcuts"),
                {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(entries),
                 QString()},
                options);
    }

    void finish(State state) {
        // Set before the callback runs, so that a callback reading state() gets the new value.
        state_ = state;
        if (changed_) changed_(state);
    }

    // Keeps the names of private connections distinct, as connectToBus() returns the existing
    // connection for a name in use.
    static inline int connections_ = 0;
    // Shared by all bindings: those on the session bus have the same sender name, so counters of
    // their own would lead to equal request paths.
    static inline int tokens_ = 0;
    std::vector<PortalShortcut> shortcuts_;
    Activated activated_;
    Changed changed_;
    QDBusConnection bus_;
    bool ownConnection_;
    State state_ = State::asking;
    QString pending_; // the request whose Response comes next
    // Empty until CreateSession is answered; response() and the destructor depend on that.
    QString session_;
    std::vector<std::string> bound_;
};

} // namespace

// `activated` must hold a function, as it is called unchecked; `changed` may be empty.
std::unique_ptr<PortalShortcuts> PortalShortcuts::bind(std::vector<PortalShortcut> shortcuts,
                                                       Activated activated, Changed changed,
                                                       const std::string& busAddress) {
    return std::make_unique<Binding>(std::move(shortcuts), std::move(activated), std::move(changed),
                                     busAddress);
}

std::uint32_t PortalShortcuts::offeredVersion() {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return 0;
    // Waits up to 5 seconds for the reply; an error or a timeout gives 0.
    auto reply = bus.call(versionCall(), QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
    return versionOf(reply.arguments().at(0));
}

} // namespace velmo

#include "portal_shortcuts.moc"
