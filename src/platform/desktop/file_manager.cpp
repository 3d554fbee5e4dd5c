#include "platform/file_manager.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QFile>
#include <QStringList>
#include <QUrl>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace velmo {

namespace {

bool showItemsOverDBus(const std::filesystem::path& item) {
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusInterface manager("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", bus);
    if (!manager.isValid()) return false;
    QStringList uris{QUrl::fromLocalFile(QString::fromStdString(item.string())).toString()};
    QDBusReply<void> reply = manager.call("ShowItems", uris, QString());
    return reply.isValid();
}

void openWithXdgOpen(const std::filesystem::path& folder) {
    std::string program = "xdg-open";
    std::string path = folder.string();
    char* argv[] = {program.data(), path.data(), nullptr};
    pid_t pid;
    if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return;
    // Reaped on a thread of its own so no zombie stays behind.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
}

} // namespace

void revealInFileManager(const std::filesystem::path& item) {
    if (showItemsOverDBus(item)) return;
    auto folder = std::filesystem::is_directory(item) ? item : item.parent_path();
    openWithXdgOpen(folder);
}

void openInFileManager(const std::filesystem::path& folder) {
    openWithXdgOpen(folder);
}

bool moveToTrash(const std::filesystem::path& item) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(item, ec))) return false;
    return QFile::moveToTrash(QString::fromStdString(item.string()));
}

} // namespace velmo
