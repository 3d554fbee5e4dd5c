#include "ui/inspector/inspector_context.h"

#include "platform/desktop_picture.h"
#include "ui/library/file_chooser.h"

#include <QApplication>

namespace velmo::ui {

InspectorContext::InspectorContext(std::shared_ptr<EditorModel> model, InspectorServices s)
    : bind(std::move(model)), services(std::move(s)), looks(Looks(services.appFolder)) {}

void InspectorContext::beep() const {
    if (services.beep)
        services.beep();
    else
        QApplication::beep();
}

void InspectorContext::chooseImage(QWidget* over, PictureChosen chosen) const {
    if (services.chooseImage)
        services.chooseImage(over, std::move(chosen));
    else
        chooseImageFile(over ? over->window() : nullptr, std::move(chosen));
}

std::optional<std::filesystem::path> InspectorContext::desktopPicture() const {
    return services.desktopPicture ? services.desktopPicture() : velmo::desktopPicture();
}

} // namespace velmo::ui
