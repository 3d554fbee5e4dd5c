#pragma once

// The files of the pictures a take's edit names (the background picture, the logo, image
// callouts), watched on disk: one deleted, replaced or changed calls back, so that the paused
// preview and the panel show what an export of the take would, without waiting for an edit.
//
// Threads: main thread.

#include "model/edit.h"

#include <QFileSystemWatcher>
#include <QStringList>
#include <functional>

namespace velmo::ui {

class PictureWatch final : public QObject {
public:
    PictureWatch(std::function<void()> changed, QObject* parent);

    // Watches the pictures `edit` names from now on, and their folders, where a file that was
    // deleted can come back.
    void follow(const Edit& edit);

private:
    QFileSystemWatcher watcher_;
    std::function<void()> changed_;
};

} // namespace velmo::ui
