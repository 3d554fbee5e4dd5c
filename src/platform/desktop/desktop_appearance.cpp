/*
 * Learns the desktop's colour scheme in two separate ways: live from the settings portal over
 * D-Bus, and once from the texts of GTK and KDE settings. For the live way, the constructor starts
 * a thread that connects, subscribes and sends the first question; the answer, an error or a later
 * change arrives as a slot call and goes on to the changed_ callback. Neither way falls back on
 * the other here: that choice is the caller's.
 */
#include "platform/desktop/desktop_appearance.h"

#include "model/string_table.h"
#include "platform/files/paths.h"
#include "platform/process/log.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace velmo {

namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// The lambda takes unsigned char because std::tolower() is undefined for negative values, which
// bytes outside ASCII can be where char is signed.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Dropping "\r" lets files with Windows line ends read the same. For "  dark\r", first is 2 and
// the last kept position 5, so 5 - 2 + 1 = 4 characters remain.
std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// The value of `key` in `section` of an INI text; empty when absent.
std::string iniValue(const std::string& text, const std::string& section, const std::string& key) {
    std::istringstream in(text);
    std::string current;
    for (std::string line; std::getline(in, line);) {
        line = trimmed(line);
        // A nested header such as "[General][More]" becomes "General][More", so its keys aren't
        // mistaken for those of "General".
        if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
            current = line.substr(1, line.size() - 2);
            continue;
        }
        // Split at the first '=', so a value may contain more of them. The first match wins, and a
        // commented line such as "#key=1" doesn't match, since its name keeps the '#'.
        const auto eq = line.find('=');
        if (current == section && eq != std::string::npos && trimmed(line.substr(0, eq)) == key)
            return trimmed(line.substr(eq + 1));
    }
    return {};
}

// A missing file gives an empty text, which then reads as a file without the wanted keys.
std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

ColourScheme schemeOfPortal(const QVariant& value) {
    // 1: prefer dark, 2: prefer light, 0 or anything else: no preference.
    bool ok = false;
    // An invalid variant, as from a reply without arguments, leaves ok false and so counts as
    // unknown.
    const uint v = value.toUInt(&ok);
    if (ok && v == 1) return ColourScheme::dark;
    if (ok && v == 2) return ColourScheme::light;
    return ColourScheme::unknown;
}

// Unwraps the variants a portal reply nests (Read wraps the value twice, ReadOne once).
QVariant unwrapped(QVariant v) {
    // The exact type test ends the loop at the first value that isn't itself a wrapped variant,
    // however deep the nesting was.
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = qvariant_cast<QDBusVariant>(v).variant();
    return v;
}

// Connecting to the bus and subscribing (which asks the bus who owns the portal's name) block
// for milliseconds, so both happen on a thread of their own; answers and changes still arrive
// on the main thread, where this object lives.
class PortalAppearance final : public QObject, public DesktopAppearance {
    Q_OBJECT
public:
    PortalAppearance(std::function<void(ColourScheme)> changed, const std::string& busAddress)
        : changed_(std::move(changed)), busAddress_(busAddress) {
        // The slots' argument types are looked up by name: they must be known by then, or the
        // connections fail silently.
        qRegisterMetaType<QDBusVariant>();
        qRegisterMetaType<QDBusMessage>();
        qRegisterMetaType<QDBusError>();
        // Started last, when the types are registered and the members that listen() uses are set.
        listening_ = std::thread([this] { listen(); });
    }

    ~PortalAppearance() override {
        // Joined first: listen() works on this object's members and writes busName_, which the
        // next line reads. Destruction therefore waits for a connection attempt still under way.
        listening_.join();
        // Only a connection opened for this object is closed; the session bus is shared with the
        // rest of the process.
        if (!busName_.isEmpty()) QDBusConnection::disconnectFromBus(busName_);
    }

private slots:
    void settingChanged(const QString& space, const QString& key, const QDBusVariant& value) {
        // The signal reports changes of other settings too, so both the namespace and the key must
        // match.
        if (space == QLatin1String(kNamespace) && key == QLatin1String(kKey))
            changed_(schemeOfPortal(unwrapped(value.variant())));
    }
    void answered(const QDBusMessage& reply) {
        changed_(schemeOfPortal(unwrapped(reply.arguments().value(0))));
    }
    // Older portals lack ReadOne; Read answers the same, wrapped once more.
    void failed(const QDBusError& error) {
        // Only ReadOne is tried again. When Read is unknown as well, the result is unknown and no
        // further call is made.
        if (method_ == QLatin1String("ReadOne") && error.type() == QDBusError::UnknownMethod)
            read(bus(), QStringLiteral("Read"));
        else
            changed_(ColourScheme::unknown);
    }

private:
    QDBusConnection bus() const {
        return busName_.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(busName_);
    }

    void listen() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!busAddress_.empty()) {
            // Qt keeps connections by name and hands back the existing one when a name is reused,
            // so the counter gives each object its own, which its destructor can close without
            // cutting off another.
            bus = QDBusConnection::connectToBus(
                QString::fromStdString(busAddress_),
                QStringLiteral("velmo-appearance-%1").arg(++connections_));
            busName_ = bus.name();
        }
        if (!bus.isConnected()) return;
        // Subscribed before the first question, so a change made between the two isn't missed.
        if (!bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                         SLOT(settingChanged(QString, QString, QDBusVariant))))
            syslog::error("appearance", "Couldn't follow the desktop's colour scheme changes.");
        read(bus, QStringLiteral("ReadOne"));
    }

    void read(QDBusConnection bus, const QString& method) {
        // Set before the call goes out, because failed() reads it to decide whether another method
        // is left to try.
        method_ = method;
        auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
        call << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
        bus.callWithCallback(call, this, SLOT(answered(QDBusMessage)), SLOT(failed(QDBusError)));
    }

    static inline std::atomic<int> connections_ = 0;
    std::function<void(ColourScheme)> changed_;
    const std::string busAddress_;
    // Written by the listening thread before it asks anything, read on the main thread after.
    QString busName_;
    QString method_;
    std::thread listening_;
};

} // namespace

ColourScheme schemeOfDesktopFiles(const std::string& gtkThemeVariable, const std::string& gtkIni,
                                  const std::string& kdeGlobals) {
    // Finds the word anywhere in the name, in any case: "Adwaita-dark" and "BreezeDark" are dark,
    // "Adwaita" is not.
    auto darkName = [](const std::string& name) {
        return lower(name).find("dark") != std::string::npos;
    };
    // From here the first source that says something decides: a variable set to "Adwaita" gives
    // light even if the files name a dark theme.
    if (!gtkThemeVariable.empty())
        return darkName(gtkThemeVariable) ? ColourScheme::dark : ColourScheme::light;
    const auto prefer =
        lower(iniValue(gtkIni, untranslated("Settings"), "gtk-application-prefer-dark-theme"));
    // Only a yes decides. A "0" or "false" goes on to the theme name, which may still be a dark
    // one.
    if (prefer == "1" || prefer == "true") return ColourScheme::dark;
    const auto gtkTheme = iniValue(gtkIni, untranslated("Settings"), "gtk-theme-name");
    if (!gtkTheme.empty()) return darkName(gtkTheme) ? ColourScheme::dark : ColourScheme::light;
    const auto kde = iniValue(kdeGlobals, untranslated("General"), "ColorScheme");
    if (!kde.empty()) return darkName(kde) ? ColourScheme::dark : ColourScheme::light;
    return ColourScheme::unknown;
}

ColourScheme schemeOfDesktopFiles() {
    const char* gtk = std::getenv("GTK_THEME");
    const auto config = paths::xdgConfigHome();
    return schemeOfDesktopFiles(gtk ? gtk : "", fileText(config / "gtk-3.0" / "settings.ini"),
                                fileText(config / "kdeglobals"));
}

std::unique_ptr<DesktopAppearance>
DesktopAppearance::follow(std::function<void(ColourScheme)> changed,
                          const std::string& busAddress) {
    return std::make_unique<PortalAppearance>(std::move(changed), busAddress);
}

} // namespace velmo

#include "desktop_appearance.moc"
