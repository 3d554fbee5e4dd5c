#pragma once

// A colour swatch button. Clicking opens the colour dialog (window-modal, with opacity only when
// asked); every colour the dialog shows is handed over as it changes, and Cancel hands back the
// colour it opened with. A colour that is not valid is ignored.
//
// Threads: main thread.

#include "ui/kit/binding.h"

#include <QColor>
#include <QToolButton>

class QColorDialog;

namespace velmo::ui {

class ColourWell final : public QToolButton {
public:
    ColourWell(const QString& label, Binding<QColor> colour, bool alpha, QWidget* parent = nullptr);

    void refresh();
    // What each colour the dialog shows does: converts to sRGB and writes it.
    void choose(const QColor& colour);
    // What a click does; the dialog is open when this returns.
    QColorDialog* openDialog();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    Binding<QColor> colour_;
    bool alpha_;
    QColor shown_;
};

} // namespace velmo::ui
