#pragma once

// Keeps the application's appearance with the desktop's colour scheme: the settings portal's
// answer and its changes while running; where the portal has no preference, the GTK and KDE
// settings; else the platform's own palette.
//
// Threads: main thread.

#include "platform/desktop/desktop_appearance.h"
#include "ui/kit/theme.h"

#include <memory>
#include <string>

class QApplication;

namespace velmo::ui {

class DesktopTheme {
public:
    // Applies the appearance the files and palette give now; the portal's answer follows.
    explicit DesktopTheme(QApplication& app, const std::string& busAddress = {});
    ~DesktopTheme();

    Appearance appearance() const { return appearance_; }

private:
    void follow(ColourScheme portal);

    QApplication& app_;
    Appearance fallback_;
    Appearance appearance_;
    std::unique_ptr<DesktopAppearance> portal_;
};

} // namespace velmo::ui
