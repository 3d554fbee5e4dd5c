#pragma once

// What every inspector section is built from: the open take's model with its bindings, the
// saved looks, and the desktop services the sections ask for (beep, picture choice, the desktop
// picture, the settings that fold sections).
//
// Threads: main thread.

#include "editor/editor_model.h"
#include "tools/music_library.h"
#include "ui/inspector/edit_bindings.h"
#include "ui/inspector/saved_looks.h"

#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    // The desktop's picture file; nothing when it names none. Empty: the running desktop's own
    // setting.
    std::function<std::optional<std::filesystem::path>()> desktopPicture;
    // Asks for one music file, window-modal. Empty: an open dialog titled for the music bed.
    std::function<void(QWidget* window, PictureChosen chosen)> chooseAudio;
    // The file of a built-in music track, rendered on first use; blocks, runs on a worker and
    // may throw. Empty: the music library's cache.
    std::function<std::filesystem::path(const MusicLibrary::Track&)> musicFile;
    // The languages the device can transcribe. Empty: the speech tool's list.
    std::function<std::vector<std::string>()> captionLocales;
};

struct InspectorContext {
    InspectorContext(std::shared_ptr<EditorModel> model, InspectorServices services);

    EditorModel& model() const { return bind.model(); }
    void beep() const;
    void chooseImage(QWidget* over, PictureChosen chosen) const;
    void chooseAudio(QWidget* over, PictureChosen chosen) const;
    // Asks for a picture and keeps a copy of it in `folder` of the data folder; `kept` gets the
    // copy's path. Cancelling, a failed copy, or `over` gone by then: nothing happens. A file the
    // renderer can't draw is refused with a sheet titled `title` saying why.
    void keepImage(QWidget* over, const char* folder, const QString& title,
                   std::function<void(const std::filesystem::path&)> kept);
    // Why a chosen file can't be used as a picture, as one sentence naming it; none when the
    // renderer draws it. Reads and decodes the file.
    static std::optional<std::string> refusal(const std::filesystem::path& picture);
    std::function<std::filesystem::path(const MusicLibrary::Track&)> musicFile() const;
    // Throws VelmoError saying why when there is none.
    std::filesystem::path desktopPicture() const;

    EditBindings bind;
    InspectorServices services;
    SavedLooks looks;
};

// A section builder adds its rows to a tab's column.
class RowColumn;
using SectionBuilder = void (*)(InspectorContext&, RowColumn&);

} // namespace velmo::ui
