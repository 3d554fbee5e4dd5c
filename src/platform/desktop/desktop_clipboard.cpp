/*
 * Offers one file on the clipboard in several formats at once, so that file managers and text
 * fields can each paste it.
 */
#include "platform/desktop/desktop_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace velmo {

void copyFileToClipboard(const std::filesystem::path& file) {
    auto* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    // Made absolute because the pasting program may have another working directory.
    const QString path = QString::fromStdString(std::filesystem::absolute(file).string());
    const QUrl url = QUrl::fromLocalFile(path);
    auto* data = new QMimeData;
    data->setUrls({url});
    data->setData(QStringLiteral("x-special/gnome-copied-files"),
                  QByteArray("copy\n") + url.toEncoded());
    data->setText(path);
    clipboard->clear();
    clipboard->setMimeData(data); // the clipboard owns it
}

} // namespace velmo
