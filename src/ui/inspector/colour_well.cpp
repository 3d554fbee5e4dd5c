/*
 * Shows a colour as a small rounded swatch and opens a window-modal colour dialog on a click. The
 * binding holds the real colour, while shown_ is the last value taken for painting; refresh()
 * compares the two and repaints only on a difference. Colours from the dialog go through choose(),
 * which writes the binding and refreshes at once. A change made elsewhere shows only after
 * refresh() is called.
 */
#include "ui/inspector/colour_well.h"

#include "ui/kit/theme.h"

#include <QColorDialog>
#include <QPainter>
#include <QPainterPath>

namespace velmo::ui {

ColourWell::ColourWell(const QString& label, Binding<QColor> colour, bool alpha, QWidget* parent)
    : QToolButton(parent), label_(label), colour_(std::move(colour)), alpha_(alpha) {
    setAccessibleName(label);
    setToolTip(label);
    setFixedSize(40, 22);
    setCursor(Qt::PointingHandCursor);
    QObject::connect(this, &QToolButton::clicked, this, [this] { openDialog(); });
    refresh();
}

void ColourWell::refresh() {
    QColor now = colour_.get();
    if (now != shown_) {
        shown_ = now;
        update();
    }
}

// An invalid colour is dropped. Others are turned into RGB and, when the well has no alpha, made
// fully opaque before they reach the binding.
void ColourWell::choose(const QColor& colour) {
    if (!colour.isValid()) return;
    QColor srgb = colour.toRgb();
    if (!alpha_) srgb.setAlphaF(1);
    colour_.set(srgb);
    refresh();
}

QColorDialog* ColourWell::openDialog() {
    const QColor before = colour_.get();
    auto* dialog = new QColorDialog(before, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(label_);
    dialog->setOption(QColorDialog::ShowAlphaChannel, alpha_);
    dialog->setWindowModality(Qt::WindowModal);
    // The preview follows every colour the dialog shows, each kept as a change of its own.
    QObject::connect(dialog, &QColorDialog::currentColorChanged, this,
                     [this](const QColor& c) { choose(c); });
    QObject::connect(dialog, &QColorDialog::colorSelected, this,
                     [this](const QColor& c) { choose(c); });
    // Cancel puts back the colour the dialog opened with.
    QObject::connect(dialog, &QDialog::rejected, this, [this, before] { choose(before); });
    // open() returns at once, so before has to travel in the handler's capture. The dialog deletes
    // itself on closing, and the returned pointer is good only until then.
    dialog->open();
    return dialog;
}

void ColourWell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, 5, 5);
    if (shown_.alphaF() < 1) {
        // A checkerboard shows through a colour that is not opaque.
        p.save();
        p.setClipPath(shape);
        p.fillRect(r, Qt::white);
        // Every second row of squares starts 6 pixels in: the row at y = 0 begins at x = 0, the
        // one at y = 6 at x = 6.
        for (int y = 0; y < height(); y += 6)
            for (int x = (y / 6) % 2 * 6; x < width(); x += 12)
                p.fillRect(x, y, 6, 6, QColor(204, 204, 204));
        p.restore();
    }
    p.fillPath(shape, shown_);
    p.setPen(QPen(Theme::line2(), 1));
    p.drawPath(shape);
    if (hasFocus()) {
        p.setPen(QPen(Theme::accent(), 2));
        p.drawPath(shape);
    }
}

} // namespace velmo::ui
