#pragma once

// The menu of one take, shown on its card and its sidebar row: the sequence items (only for a
// take whose sequence.json holds a clip list), open, rename, duplicate, show in the file manager
// and move to the Trash. No item is ever disabled and nothing asks for confirmation.
//
// Threads: main thread.

#include "model/project.h"

#include <functional>

class QMenu;

namespace velmo::ui {

struct TakeMenuActions {
    std::function<void(const Project::Ptr&)> editSequence;
    std::function<void(const Project::Ptr&)> open;
    std::function<void(const Project::Ptr&)> rename;
    std::function<void(const Project::Ptr&)> duplicate;
    std::function<void(const std::filesystem::path&)> reveal;     // selects the item
    std::function<void(const std::filesystem::path&)> openFolder; // shows a folder's content
    std::function<void(const Project::Ptr&)> trash;
};

// Fills `menu` (emptied first) for the take; the sequence test reads sequence.json now.
void fillTakeMenu(QMenu& menu, const Project::Ptr& take, const TakeMenuActions& actions);

} // namespace velmo::ui
