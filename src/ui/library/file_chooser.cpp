/*
 * Builds Qt's file dialogs for opening and saving and hands the answer to a callback as an
 * optional path. Each chooser function makes a new QFileDialog, sets its mode and name filters,
 * and passes it to run(), which owns the rest of its life: modality, the single callback, and
 * deletion on close. The movie chooser also remembers the folder of the last movie picked, in a
 * static shared by later calls, which is why these functions belong on the main thread.
 * withSuffix() is a separate step for callers that save.
 */
#include "ui/library/file_chooser.h"

#include "platform/files/paths.h"
#include "platform/media/picture.h"
#include "ui/kit/i18n.h"

#include <QFileDialog>

namespace velmo::ui {

namespace {

// The dialog deletes itself once closed, so `chosen` is moved into the connection and lives as
// long as the dialog. The caller must not keep the pointer.
void run(QFileDialog* dialog, Chosen chosen) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, chosen = std::move(chosen)](int result) {
                         auto files = dialog->selectedFiles();
                         // An accepted dialog with an empty selection counts as a cancel, so
                         // `chosen` is answered either way.
                         if (result == QDialog::Accepted && !files.isEmpty())
                             chosen(std::filesystem::path(files.first().toStdString()));
                         else
                             chosen(std::nullopt);
                     });
    dialog->open();
}

// Where a movie is looked for first: the folder of the one chosen last, else the videos folder
// (not the folder the program happened to be started in).
std::filesystem::path& lastMovieFolder() {
    static std::filesystem::path folder;
    return folder;
}

std::filesystem::path movieFolder() {
    // The error_code overload keeps is_directory from throwing. A remembered folder that was since
    // deleted or unmounted simply fails the test, and the next candidate is tried.
    std::error_code ec;
    for (const auto& folder : {lastMovieFolder(), paths::videosDir(), paths::home()})
        if (!folder.empty() && std::filesystem::is_directory(folder, ec)) return folder;
    return {};
}

} // namespace

void chooseMovieFile(QWidget* window, Chosen chosen) {
    auto* dialog = new QFileDialog(window, i18n("Import Video"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (const auto folder = movieFolder(); !folder.empty())
        dialog->setDirectory(QString::fromStdString(folder.string()));
    // The caller's function is moved into the wrapper before the wrapper takes its place in the
    // same variable. On a pick the parent folder is stored first: /media/clips/a.mov makes the
    // next dialog start in /media/clips. A cancel leaves the remembered folder as it was.
    chosen = [chosen = std::move(chosen)](std::optional<std::filesystem::path> file) {
        if (file) lastMovieFolder() = file->parent_path();
        chosen(std::move(file));
    };
    dialog->setNameFilters(
        {i18n("Videos") + QStringLiteral(" (*.mov *.mp4 *.m4v *.mkv *.webm *.avi *.mpg "
                                         "*.mpeg *.ts *.mts *.flv *.wmv *.ogv *.3gp)"),
         i18n("All files") + QStringLiteral(" (*)")});
    run(dialog, std::move(chosen));
}

QStringList imageNameFilters() {
    // The formats the renderer draws, not the ones Qt happens to read; both cases, as some
    // choosers match names exactly.
    QStringList patterns;
    for (const PictureFormat& format : pictureFormats())
        for (std::string_view extension : format.extensions) {
            // A string_view need not end in a null character, so its length is passed along.
            const QString name = QString::fromLatin1(extension.data(), qsizetype(extension.size()));
            patterns << QStringLiteral("*.") + name << QStringLiteral("*.") + name.toUpper();
        }
    return {i18n("Images") + QStringLiteral(" (%1)").arg(patterns.join(QLatin1Char(' '))),
            i18n("All files") + QStringLiteral(" (*)")};
}

void chooseImageFile(QWidget* window, Chosen chosen) {
    auto* dialog = new QFileDialog(window);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(imageNameFilters());
    run(dialog, std::move(chosen));
}

void chooseAudioFile(QWidget* window, const QString& title, Chosen chosen) {
    auto* dialog = new QFileDialog(window, title);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters(
        {i18n("Audio") + QStringLiteral(" (*.m4a *.mp3 *.wav *.aac *.flac *.ogg *.oga "
                                        "*.opus *.aif *.aiff *.caf *.wma)"),
         i18n("All files") + QStringLiteral(" (*)")});
    run(dialog, std::move(chosen));
}

void chooseItem(QWidget* window, bool folders, Chosen chosen) {
    auto* dialog = new QFileDialog(window);
    dialog->setFileMode(folders ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (folders) dialog->setOption(QFileDialog::ShowDirsOnly);
    run(dialog, std::move(chosen));
}

// Adds to the name instead of replacing its extension, so dots in a name survive. With the suffix
// "mp4", "clip.MP4" stays, "clip" becomes "clip.mp4", and "v1.2", whose extension reads as ".2",
// becomes "v1.2.mp4".
std::filesystem::path withSuffix(std::filesystem::path file, const QString& suffix) {
    const QString ext = QString::fromStdString(file.extension().string());
    if (ext.compare(QLatin1Char('.') + suffix, Qt::CaseInsensitive) != 0)
        file += (QLatin1Char('.') + suffix).toStdString();
    return file;
}

void chooseSaveFile(QWidget* window, const SaveRequest& request, Chosen chosen) {
    auto* dialog = new QFileDialog(window, request.title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // The dialog would ask about the name as typed, which may differ from the one written after
    // withSuffix().
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setNameFilter(request.filter);
    if (!request.folder.empty())
        dialog->setDirectory(QString::fromStdString(request.folder.string()));
    dialog->selectFile(request.name);
    run(dialog, std::move(chosen));
}

} // namespace velmo::ui
