/*
 * Collects the picture paths an edit uses, watches those files and their folders, and calls one
 * callback when either changes.
 */
#include "ui/inspector/picture_watch.h"

#include <QFileInfo>
#include <algorithm>

namespace velmo::ui {

PictureWatch::PictureWatch(std::function<void()> changed, QObject* parent)
    : QObject(parent), changed_(std::move(changed)) {
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, [this] { changed_(); });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { changed_(); });
}

void PictureWatch::follow(const Edit& edit) {
    QStringList files;
    const auto add = [&](const std::string& path) {
        if (!path.empty()) files << QString::fromStdString(path);
    };
    // A stored image path counts only while the background is set to an image.
    if (edit.style.background == "image" && edit.style.imagePath) add(*edit.style.imagePath);
    if (edit.style.logo) add(edit.style.logo->path);
    for (const Annotation& a : edit.annotations)
        if (a.kind == Annotation::Kind::image && a.path) add(*a.path);
    QStringList wanted;
    for (const QString& file : files)
        wanted << file << QFileInfo(file).absolutePath();
    // Pictures in one folder name it more than once; sorting makes the comparison below
    // independent of order.
    wanted.removeDuplicates();
    std::sort(wanted.begin(), wanted.end());
    // A file deleted since has left the watcher's lists: the wanted list is set again in full.
    QStringList watched = watcher_.files() + watcher_.directories();
    std::sort(watched.begin(), watched.end());
    if (watched == wanted) return;
    if (!watched.isEmpty()) watcher_.removePaths(watched);
    // A missing path is skipped, so the lists differ on the next call and it is tried again.
    for (const QString& path : wanted)
        if (QFileInfo::exists(path)) watcher_.addPath(path);
}

} // namespace velmo::ui
