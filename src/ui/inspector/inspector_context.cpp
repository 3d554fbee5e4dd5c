/*
 * Answers the sections' requests for sounds, files and pictures. The beep, the choosers, the music
 * file and the desktop picture follow one pattern: the service is used when it is set, otherwise a
 * built-in call. keepImage builds on chooseImage and refusal and runs mostly in the callback, once
 * the user has answered.
 */
#include "ui/inspector/inspector_context.h"

#include "model/string_table.h"
#include "model/velmo_error.h"
#include "platform/desktop/desktop_picture.h"
#include "render/scene/picture_file.h"
#include "ui/inspector/inspector_widgets.h"
#include "ui/kit/i18n.h"
#include "ui/kit/sheet.h"
#include "ui/library/file_chooser.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace velmo::ui {

// looks reads appFolder from the member, as s has been moved from by then. This relies on services
// being declared before looks.
InspectorContext::InspectorContext(std::shared_ptr<EditorModel> model, InspectorServices s)
    : bind(std::move(model)), services(std::move(s)), looks(Looks(services.appFolder)) {}

void InspectorContext::beep() const {
    if (services.beep)
        services.beep();
    else
        QApplication::beep();
}

void InspectorContext::chooseImage(QWidget* over, PictureChosen chosen) const {
    if (services.chooseImage)
        services.chooseImage(over, std::move(chosen));
    else
        chooseImageFile(over ? over->window() : nullptr, std::move(chosen));
}

std::optional<std::string> InspectorContext::refusal(const std::filesystem::path& picture) {
    const auto why = pictureProblem(picture);
    if (!why) return std::nullopt;
    return localized("Couldn't use “%1”. %2", {picture.filename().string(), *why});
}

void InspectorContext::keepImage(QWidget* over, const char* folder, const QString& title,
                                 std::function<void(const std::filesystem::path&)> kept) {
    // The answer can come after the widget is destroyed; the QPointer is null then, where a plain
    // pointer would dangle. The context is captured plainly, so it must live at least as long as
    // the widget.
    QPointer<QWidget> alive(over);
    chooseImage(over,
                [this, alive, folder, title, kept](std::optional<std::filesystem::path> chosen) {
                    if (!alive || !chosen) return;
                    // Checked before the copy, so a refused file leaves nothing in the data
                    // folder.
                    if (const auto why = refusal(*chosen)) {
                        auto* alert = makeAlert(alive->window(), title, qt(*why));
                        alert->addButton(QMessageBox::Ok);
                        openSheet(alive->window(), alert);
                        return;
                    }
                    std::filesystem::path copy;
                    try {
                        copy = looks.store().keep(*chosen, folder);
                    } catch (const std::exception&) {
                        return;
                    }
                    // Called outside the try, so an exception from kept isn't swallowed as a
                    // failed copy.
                    kept(copy);
                });
}

void InspectorContext::chooseAudio(QWidget* over, PictureChosen chosen) const {
    if (services.chooseAudio)
        services.chooseAudio(over, std::move(chosen));
    else
        chooseAudioFile(over ? over->window() : nullptr, i18n("Your Own Music"), std::move(chosen));
}

std::function<std::filesystem::path(const MusicLibrary::Track&)>
InspectorContext::musicFile() const {
    // Hands out a copy of the service or a lambda without captures, so a worker can call it
    // without touching the context.
    if (services.musicFile) return services.musicFile;
    return [](const MusicLibrary::Track& track) { return MusicLibrary::file(track); };
}

std::filesystem::path InspectorContext::desktopPicture() const {
    // The qualifier is needed: the plain name would find this method itself.
    if (!services.desktopPicture) return velmo::desktopPicture();
    auto picture = services.desktopPicture();
    if (!picture) throw VelmoError("The desktop doesn't name a wallpaper picture.");
    return *picture;
}

} // namespace velmo::ui
