#pragma once

// What every inspector section is built from: the open take's model with its bindings, the
// saved looks, and the desktop services the sections ask for (beep, picture choice, the desktop
// picture, the settings that fold sections).
//
// Threads: main thread.

#include "editor/editor_model.h"
#include "ui/inspector/edit_bindings.h"
#include "ui/inspector/saved_looks.h"

#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace velmo {
class Settings;
}

namespace velmo::ui {

using PictureChosen = std::function<void(std::optional<std::filesystem::path>)>;

struct InspectorServices {
    Settings& settings;
    // The application's data folder: looks.json and the copies of chosen pictures.
    std::filesystem::path appFolder;
    // The system beep. Empty: QApplication::beep.
    std::function<void()> beep;
    // Asks for one picture file, window-modal; the answer comes later. Empty: an open dialog.
    std::function<void(QWidget* window, PictureChosen chosen)> chooseImage;
    // The desktop's picture file. Empty: the desktop's own setting.
    std::function<std::optional<std::filesystem::path>()> desktopPicture;
};

struct InspectorContext {
    InspectorContext(std::shared_ptr<EditorModel> model, InspectorServices services);

    EditorModel& model() const { return bind.model(); }
    void beep() const;
    void chooseImage(QWidget* over, PictureChosen chosen) const;
    std::optional<std::filesystem::path> desktopPicture() const;

    EditBindings bind;
    InspectorServices services;
    SavedLooks looks;
};

// A section builder adds its rows to a tab's column.
class RowColumn;
using SectionBuilder = void (*)(InspectorContext&, RowColumn&);

} // namespace velmo::ui
