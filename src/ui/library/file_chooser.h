#pragma once

// Open dialogs for one file or folder, window-modal over the application's window and never
// blocking the event loop; the answer comes back later (nothing on cancel).
//
// Threads: main thread.

#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <optional>

class QWidget;

namespace velmo::ui {

using Chosen = std::function<void(std::optional<std::filesystem::path>)>;

// One movie file of a kind the media layer reads.
void chooseMovieFile(QWidget* window, Chosen chosen);
// One picture of a format the renderer draws (another file chosen through "All files" is
// refused by the caller with a sentence).
void chooseImageFile(QWidget* window, Chosen chosen);
// The name filters of that chooser: the pictures, then all files.
QStringList imageNameFilters();
// One audio file, in a dialog titled for what it is for.
void chooseAudioFile(QWidget* window, const QString& title, Chosen chosen);
// One folder (`folders`) or one file of any kind.
void chooseItem(QWidget* window, bool folders, Chosen chosen);

// Where to save one file of one type.
struct SaveRequest {
    QString title;
    QString name;                 // proposed file name, with its extension
    QString filter;               // the one file type, e.g. "MPEG-4 movie (*.mp4)"
    std::filesystem::path folder; // where the dialog starts; empty: its own choice
};
// A new save dialog each time. The answer is the name as typed or picked: the caller enforces
// the extension (withSuffix) once it has looked at what was picked, and asks about replacing
// files itself, since it may write more than one.
void chooseSaveFile(QWidget* window, const SaveRequest& request, Chosen chosen);
// The name with the extension `suffix` (no dot) added unless it already ends in it.
std::filesystem::path withSuffix(std::filesystem::path file, const QString& suffix);

} // namespace velmo::ui
