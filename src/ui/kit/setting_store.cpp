/*
 * Runs a settings write and turns a VelmoError into a log line, an alert and a false result.
 * storeSetting() and removeSetting() wrap their one call for storeSettings(), which does the
 * catching; tell() does the reporting.
 */
#include "ui/kit/setting_store.h"

#include "model/json.h"
#include "model/velmo_error.h"
#include "platform/files/settings.h"
#include "platform/process/log.h"
#include "ui/kit/i18n.h"
#include "ui/kit/sheet.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace velmo::ui {

namespace {

void tell(QWidget* near, const std::string& reason) {
    syslog::error("settings", "Couldn't store a setting: " + reason);
    // One alert for the whole process, not one per window. The sheet deletes itself when closed,
    // which clears the QPointer, so a later failure can show a new one. Without a widget the
    // failure is only logged.
    static QPointer<QMessageBox> shown;
    if (shown || !near) return;
    QWidget* window = near->window();
    shown = makeAlert(window, i18n(kSettingNotSavedTitle),
                      i18n("The change applies now, but it couldn't be saved and will be gone "
                           "the next time Brisora Recorder starts.") +
                          QLatin1Char(' ') + QString::fromStdString(reason));
    shown->addButton(QMessageBox::Ok);
    openSheet(window, shown);
}

} // namespace

// Only VelmoError is caught; any other exception passes on to the caller.
bool storeSettings(const std::function<void()>& store, QWidget* near) {
    try {
        store();
        return true;
    } catch (const VelmoError& e) {
        tell(near, e.what());
        return false;
    }
}

bool storeSetting(Settings& settings, const std::string& key, Json value, QWidget* near) {
    return storeSettings([&] { settings.set(key, std::move(value)); }, near);
}

bool removeSetting(Settings& settings, const std::string& key, QWidget* near) {
    return storeSettings([&] { settings.remove(key); }, near);
}

} // namespace velmo::ui
