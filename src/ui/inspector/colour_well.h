#pragma once

// A colour swatch button. Clicking opens the colour dialog (window-modal, with opacity only when
// asked); the colour chosen with OK is handed over once. A colour that is not valid is ignored.
//
// Threads: main thread.

#include "ui/kit/binding.h"

#include <QColor>
#include <QToolButton>

namespace velmo::ui {

class ColourWell final : public QToolButton {
public:
    ColourWell(const QString& label, Binding<QColor> colour, bool alpha, QWidget* parent = nullptr);

    void refresh();
    // What OK in the dialog does: converts to sRGB and writes it.
    void choose(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openDialog();

    QString label_;
    Binding<QColor> colour_;
    bool alpha_;
    QColor shown_;
};

} // namespace velmo::ui
