#include "ui/shell/settings_watch.h"

#include "platform/files/settings.h"

#include <QString>

namespace velmo::ui {

namespace {

QString pathOf(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

} // namespace

SettingsWatch::SettingsWatch(Settings& settings, QObject* parent)
    : QObject(parent), settings_(settings) {
    // The folder tells of a file written beside and renamed over; the file, of one written in
    // place.
    watcher_.addPath(pathOf(settings_.file().parent_path()));
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { changed(); });
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { changed(); });
    changed();
}

void SettingsWatch::changed() {
    // A file replaced by a rename is a new file to watch.
    const QString file = pathOf(settings_.file());
    if (!watcher_.files().contains(file)) watcher_.addPath(file);
    settings_.reload();
}

} // namespace velmo::ui
