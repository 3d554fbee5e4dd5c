/*
 * Shows files and folders in the file manager, by a D-Bus call or by starting xdg-open. Revealing
 * an item tries D-Bus first and falls back to xdg-open, while opening a folder goes straight to
 * xdg-open. The started process is normally reaped on the Qt main loop, which also turns a bad
 * exit into the caller's callback.
 */
#include "platform/desktop/file_manager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QSocketNotifier>
#include <QStringList>
#include <QUrl>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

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
    // An error reply is invalid too, which sends the caller on to xdg-open.
    return reply.isValid();
}

void report(const std::function<void()>& failed) {
    if (failed) failed();
}

void openWithXdgOpen(const std::filesystem::path& folder, std::function<void()> failed) {
    std::string program = "xdg-open";
    std::string path = folder.string();
    char* argv[] = {program.data(), path.data(), nullptr};
    pid_t pid;
    // The spawn call returns an error number instead of setting errno, so anything but 0 is a
    // failure.
    if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
        report(failed);
        return;
    }
    // xdg-open may wait for the file manager it started; its end is watched on the main loop so
    // nothing waits for it, and an error is reported when it comes.
    const int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // Without a pidfd a detached thread does the blocking wait, so the ended child doesn't stay a
    // zombie.
    if (exited < 0) {
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
        return;
    }
    auto* watch = new QSocketNotifier(exited, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(watch, &QSocketNotifier::activated, watch,
                     [watch, pid, exited, failed = std::move(failed)] {
                         int status = 0;
                         // WNOHANG keeps the main loop from blocking; if the child isn't reaped
                         // yet, the watch stays on for another try.
                         if (::waitpid(pid, &status, WNOHANG) != pid) return;
                         // deleteLater leaves the notifier alive for a while, so it is switched
                         // off before its descriptor is closed.
                         watch->setEnabled(false);
                         watch->deleteLater();
                         ::close(exited);
                         // Death by a signal counts as a failure, like any exit code but 0.
                         if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report(failed);
                     });
}

} // namespace

void revealInFileManager(const std::filesystem::path& item, std::function<void()> failed) {
    if (showItemsOverDBus(item)) return;
    // "/a/b.txt" opens "/a", while a folder is opened itself.
    auto folder = std::filesystem::is_directory(item) ? item : item.parent_path();
    openWithXdgOpen(folder, std::move(failed));
}

void openInFileManager(const std::filesystem::path& folder, std::function<void()> failed) {
    openWithXdgOpen(folder, std::move(failed));
}

} // namespace velmo
