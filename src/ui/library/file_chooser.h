#pragma once

// Open dialogs for one file or folder, window-modal over the application's window and never
// blocking the event loop; the answer comes back later (nothing on cancel).
//
// Threads: main thread.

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

} // namespace velmo::ui
