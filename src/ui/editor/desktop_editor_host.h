#pragma once

// The editor model's desktop: the system beep, the clipboard, a window-modal save dialog over the
// main window, and the look of the next recording kept in the application state.
//
// Threads: main thread.

#include "editor/editor_host.h"

namespace velmo::ui {

class AppState;

class DesktopEditorHost final : public EditorHost {
public:
    explicit DesktopEditorHost(AppState& app) : app_(app) {}

    void beep() override;
    void copyText(const std::string& text) override;
    void copyImage(const QImage& image) override;
    void chooseSaveFile(const SaveChoice& choice,
                        std::function<void(std::optional<std::filesystem::path>)> chosen) override;
    void storeLastStyle(const Style& style) override;
    Style lastStyle() const override;

private:
    AppState& app_;
};

} // namespace velmo::ui
