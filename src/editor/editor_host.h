#pragma once

// What the editor model asks of the desktop around it. The window application implements it
// with Qt (system beep, clipboard, file dialogs opened window-modal, settings); tests script it.
//
// Threads: every call on the main thread.

#include "model/style.h"

#include <QImage>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velmo {

class EditorHost {
public:
    virtual ~EditorHost() = default;

    // The system beep: an operation was refused.
    virtual void beep() = 0;
    virtual void copyText(const std::string& text) = 0;
    virtual void copyImage(const QImage& image) = 0;

    struct SaveChoice {
        std::string title;            // the dialog's title
        std::string suggestedName;    // file name offered, with its extension
        std::string filter;           // e.g. "PNG image (*.png)"
        std::filesystem::path folder; // where the dialog starts; empty: the dialog's own choice
    };
    // Asks where to save a file; `chosen` runs later with the path, or nothing when cancelled.
    virtual void
    chooseSaveFile(const SaveChoice& choice,
                   std::function<void(std::optional<std::filesystem::path>)> chosen) = 0;

    // The look of the next recording ("velmo.style"); called after each successful save whose look
    // differs from the one saved before, with the stored look and the fields the user changed.
    virtual void storeLastStyle(const Style& style) = 0;
    // The look stored for the next recording.
    virtual Style lastStyle() const = 0;
};

} // namespace velmo
