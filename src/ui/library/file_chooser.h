#pragma once

// Open dialogs for one file or folder, window-modal over the application's window and never
// blocking the event loop; the answer comes back later (nothing on cancel).
//
// Threads: main thread.

#include <QString>
#include <filesystem>
#include <functional>
#include <optional>

class QWidget;

namespace velmo::ui {

using Chosen = std::function<void(std::optional<std::filesystem::path>)>;

// One movie file of a kind the media layer reads.
void chooseMovieFile(QWidget* window, Chosen chosen);
// One picture of any type Qt reads.
void chooseImageFile(QWidget* window, Chosen chosen);
// One audio file.
void chooseAudioFile(QWidget* window, Chosen chosen);
// One folder (`folders`) or one file of any kind.
void chooseItem(QWidget* window, bool folders, Chosen chosen);

// Where to save one file of one type.
struct SaveRequest {
    QString title;
    QString name;                 // proposed file name, with its extension
    QString filter;               // the one file type, e.g. "MPEG-4 movie (*.mp4)"
    QString suffix;               // its extension without the dot
    std::filesystem::path folder; // where the dialog starts; empty: its own choice
};
// A new save dialog each time. The answer always ends in the type's extension (added when
// the typed name lacks it). It does not ask about replacing a file: the caller does, since it
// may write more than one.
void chooseSaveFile(QWidget* window, const SaveRequest& request, Chosen chosen);
// The chosen name with the extension enforced.
std::filesystem::path withSuffix(std::filesystem::path file, const QString& suffix);

} // namespace velmo::ui
