#pragma once

// Keeps the settings store in step with settings.json while the application runs: an edit made
// by hand, or by another velmo, is read as soon as the folder or the file changes, and the
// store's observers hear of it.
//
// Threads: main thread.

#include <QFileSystemWatcher>
#include <QObject>

namespace velmo {
class Settings;
}

namespace velmo::ui {

class SettingsWatch : public QObject {
public:
    explicit SettingsWatch(Settings& settings, QObject* parent = nullptr);

private:
    void changed();

    Settings& settings_;
    QFileSystemWatcher watcher_;
};

} // namespace velmo::ui
