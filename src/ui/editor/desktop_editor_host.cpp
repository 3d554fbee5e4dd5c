/*
 * Hands the editor's desktop requests to Qt and its style requests to the application state.
 * chooseSaveFile returns while its dialog is still open and gives the answer later through the
 * callback, so a caller must not expect a path on return. The host holds only a reference to the
 * application state, which has to outlive it.
 */
#include "ui/editor/desktop_editor_host.h"

#include "ui/shell/app_state.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <filesystem>

namespace velmo::ui {

void DesktopEditorHost::beep() {
    QApplication::beep();
}

void DesktopEditorHost::copyText(const std::string& text) {
    QApplication::clipboard()->setText(QString::fromStdString(text));
}

void DesktopEditorHost::copyImage(const QImage& image) {
    QApplication::clipboard()->setImage(image);
}

void DesktopEditorHost::chooseSaveFile(
    const SaveChoice& choice, std::function<void(std::optional<std::filesystem::path>)> chosen) {
    auto* dialog = new QFileDialog(app_.window(), QString::fromStdString(choice.title));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!choice.filter.empty()) dialog->setNameFilter(QString::fromStdString(choice.filter));
    if (!choice.folder.empty())
        dialog->setDirectory(QString::fromStdString(choice.folder.string()));
    dialog->selectFile(QString::fromStdString(choice.suggestedName));
    // A name typed without the extension gets it; replacing a file is asked about first.
    const std::string suffix = std::filesystem::path(choice.suggestedName).extension().string();
    // The extension comes with its dot: "shot.png" yields ".png" and sets "png". A name with no
    // extension, or one ending in a bare dot, sets no suffix.
    if (suffix.size() > 1) dialog->setDefaultSuffix(QString::fromStdString(suffix.substr(1)));
    // The dialog has to outlive this function, so it is on the heap and deletes itself once
    // closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Window modality blocks the parent window; with no main window to block, the whole
    // application is blocked instead.
    dialog->setWindowModality(app_.window() ? Qt::WindowModal : Qt::ApplicationModal);
    // `finished` comes for accepting and cancelling alike, so the callback hears of both;
    // cancelling gives it no path. It is kept in the connection, which goes away with the dialog.
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, chosen = std::move(chosen)](int result) {
                         const auto files = dialog->selectedFiles();
                         if (result == QDialog::Accepted && !files.isEmpty())
                             chosen(std::filesystem::path(files.first().toStdString()));
                         else
                             chosen(std::nullopt);
                     });
    dialog->open();
}

void DesktopEditorHost::storeLastStyle(const Style& style) {
    app_.setLastStyle(style);
}

Style DesktopEditorHost::lastStyle() const {
    return app_.lastStyle();
}

} // namespace velmo::ui
