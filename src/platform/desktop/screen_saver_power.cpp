/*
 * Asks the screen saver service for an inhibition and wraps the cookie it returns in an object
 * whose destructor gives the cookie back. Each failure on the way yields an object without a
 * cookie, so callers needn't test for null.
 */
#include "platform/desktop/screen_saver_power.h"

#include "model/string_table.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <optional>

namespace velmo {
namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";

class Inhibition final : public PowerActivity {
public:
    explicit Inhibition(std::optional<uint> cookie) : cookie_(cookie) {}
    ~Inhibition() override {
        if (!cookie_) return;
        QDBusInterface saver(kService, kPath, kService, QDBusConnection::sessionBus());
        saver.call("UnInhibit", *cookie_);
    }

private:
    // Optional rather than 0 for "none", so a cookie of 0 from the service is still released.
    std::optional<uint> cookie_;
};

} // namespace

std::unique_ptr<PowerActivity> ScreenSaverPower::begin(const std::string& reason) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::make_unique<Inhibition>(std::nullopt);
    QDBusInterface saver(kService, kPath, kService, bus);
    // Not valid when the service can't be reached on this bus.
    if (!saver.isValid()) return std::make_unique<Inhibition>(std::nullopt);
    QDBusReply<uint> reply = saver.call(untranslated("Inhibit"), QStringLiteral("Brisora Recorder"),
                                        QString::fromStdString(reason));
    if (!reply.isValid()) return std::make_unique<Inhibition>(std::nullopt);
    return std::make_unique<Inhibition>(reply.value());
}

} // namespace velmo
