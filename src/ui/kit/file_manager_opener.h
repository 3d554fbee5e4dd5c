#pragma once

// Shows items in the desktop's file manager; when none could be started, an alert says so and
// where the item is, instead of nothing happening (over the active window, else `window`).
//
// Threads: main thread.

#include <filesystem>
#include <functional>

class QWidget;

namespace velmo::ui {

using FileManagerOpener = std::function<void(const std::filesystem::path&)>;

// Selects the item in its folder ("Show in File Manager").
FileManagerOpener revealer(QWidget* window);
// Opens a folder's content.
FileManagerOpener folderOpener(QWidget* window);

} // namespace velmo::ui
