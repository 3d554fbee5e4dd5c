/*
 * Makes velmo links open this application by writing a desktop entry that names the executable and
 * having the xdg-mime tool set it as the scheme's default. Both public functions go through one
 * blocking helper, and a failed run of the tool comes back from them as false.
 */
#include "platform/link_handler.h"

#include "platform/paths.h"

#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace velmo {

namespace {

constexpr const char* kMime = "x-scheme-handler/velmo";
constexpr const char* kDesktopFile = "velmo-links.desktop";

// Runs xdg-mime with these arguments; its output, or nothing when it failed.
std::optional<QByteArray> xdgMime(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral("xdg-mime"), args);
    // Also false when the tool couldn't be started. A hung one is killed and waited for, so that
    // the process isn't destroyed while it still runs.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// A path inside an Exec line: quoted, with the characters the desktop entry format escapes.
QString quoted(const std::filesystem::path& path) {
    QString text = QString::fromStdString(path.string());
    // Backslashes go first, or the ones added below would be escaped again. Escapes are doubled
    // because the entry's string syntax and the Exec quoting each take one level: a$b becomes
    // a\\$b.
    text.replace(u'\\', QStringLiteral("\\\\\\\\"));
    text.replace(u'"', QStringLiteral("\\\\\""));
    text.replace(u'`', QStringLiteral("\\\\`"));
    text.replace(u'$', QStringLiteral("\\\\$"));
    text.replace(u'%', QStringLiteral("%%"));
    return u'"' + text + u'"';
}

} // namespace

bool linkHandlerRegistered() {
    auto out = xdgMime({QStringLiteral("query"), QStringLiteral("default"), kMime});
    return out && !out->trimmed().isEmpty();
}

bool registerLinkHandler(const std::filesystem::path& executable) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    if (folder.isEmpty() || !std::filesystem::path(folder.toStdString()).is_absolute())
        return false;
    std::error_code ec;
    std::filesystem::create_directories(folder.toStdString(), ec);
    QSaveFile file(folder + u'/' + QString::fromLatin1(kDesktopFile));
    if (!file.open(QIODevice::WriteOnly)) return false;
    // One arg() call fills both places, so a percent sign and digit in the path aren't taken for a
    // placeholder; %u stays for the launcher.
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Brisora Recorder\n"
                                         "Exec=%1 --open-url %u\n"
                                         "NoDisplay=true\n"
                                         "MimeType=%2;\n")
                              .arg(quoted(executable), QString::fromLatin1(kMime));
    file.write(entry.toUtf8());
    // commit() also reports an earlier write error. The entry has to be in place before xdg-mime
    // is given its name.
    if (!file.commit()) return false;
    return xdgMime({QStringLiteral("default"), QString::fromLatin1(kDesktopFile), kMime})
        .has_value();
}

} // namespace velmo
