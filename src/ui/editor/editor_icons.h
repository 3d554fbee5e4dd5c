#pragma once

// The editor's toolbar and transport icons: the desktop theme's icon when it has one, else a
// picture drawn here (CI machines have no icon theme).
//
// Threads: main thread.

#include "ui/kit/theme.h"

#include <QColor>
#include <QIcon>

namespace velmo::ui {

enum class EditorIcon {
    back,
    undo,
    redo,
    titleChapters,
    inspector,
    copyText,
    copyImage,
    saveImage,
    exportMovie,
    play,
    pause,
    scissors,
    plus,
    options,
    magnifier,
};

// Drawn in `colour` as the appearance has it whenever the icon is shown.
QIcon editorIcon(EditorIcon icon, Theme::Colour colour, int size = 16);
// The drawn picture only (tests and shots compare it).
QPixmap drawnEditorIcon(EditorIcon icon, const QColor& colour, int size, double pixelRatio);

} // namespace velmo::ui
