/*
 * Binds the recording actions' hooks to the library, the stored settings, the automation steps,
 * the Trash and the main window, as closures that run later.
 */
#include "ui/shell/recording_services.h"

#include "app/automations.h"
#include "app/saved_automation.h"
#include "tools/production_tools.h"
#include "ui/kit/activation.h"
#include "ui/shell/app_state.h"

#include <QPointer>
#include <QWidget>

namespace velmo::ui {

RecordingActions::Services standardRecordingServices(AppState& app, QWidget& window) {
    RecordingActions::Services s;
    s.stillTake = [library = app.library()](const ImageBuffer& picture,
                                            const std::optional<Insets>& insets,
                                            const Style& style) {
        return ProductionTools::stillTake(picture, insets, style, library);
    };
    // Captured by reference and read at call time, so a changed setting counts, and the settings
    // must outlive these services.
    s.automation = [&settings = app.settings()] { return savedAutomation(settings); };
    s.automate = [](Project& take, const Automation& automation,
                    const RecordingActions::Services::Status& status) {
        return Automations::edit(take, automation, status);
    };
    s.publish = [](const Project& take, const Automation& automation,
                   const RecordingActions::Services::Status& status, const Flag& cancelled) {
        // The tools receive the flag's address, so the caller must keep it alive until publish
        // returns.
        return Automations::publish(take, automation, status,
                                    AutomationTools::standard(&cancelled));
    };
    s.trash = [](const std::filesystem::path& folder) { return moveToTrash(folder); };
    // The QPointer turns null once the window is destroyed, so a late call does nothing, and a
    // hidden window stays hidden.
    s.activate = [w = QPointer<QWidget>(&window)](std::uint32_t requestTime) {
        if (w && w->isVisible()) activate(*w, requestTime);
    };
    return s;
}

} // namespace velmo::ui
