/*
 * Converts between the edit's RGB values and Qt's colours, and styles the small pieces the
 * sections share.
 */
#include "ui/inspector/inspector_widgets.h"

#include "ui/kit/theme.h"

#include <QAbstractButton>
#include <QFrame>

namespace velmo::ui {

QColor toColour(const RGB& rgb, double alpha) {
    return QColor::fromRgbF(static_cast<float>(rgb.r), static_cast<float>(rgb.g),
                            static_cast<float>(rgb.b), static_cast<float>(alpha));
}

RGB toRGB(const QColor& colour) {
    // Converted once so that the three reads share one RGB colour. Alpha is dropped, as the result
    // carries three components only.
    const QColor c = colour.toRgb();
    return {c.redF(), c.greenF(), c.blueF()};
}

Binding<QColor> colourBinding(const EditBindings& bind, EditPath<RGB> path) {
    // Both closures hold their own copy of this binding, because they outlive the call.
    Binding<RGB> rgb = bind.discrete<RGB>(path);
    return {[rgb] { return toColour(rgb.get()); }, [rgb](const QColor& c) { rgb.set(toRGB(c)); }};
}

void tint(QAbstractButton* button, bool on) {
    const QString want =
        on ? QStringLiteral("QPushButton { color: %1; border: 1px solid %1; border-radius: 4px; "
                            "padding: 2px 8px; }")
                 .arg(Theme::accent().name())
           : QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 4px; "
                            "padding: 2px 8px; }")
                 .arg(Theme::line2().name(QColor::HexArgb));
    // Setting a style sheet makes Qt style the button again, and refreshes come here for buttons
    // whose state hasn't changed, so an equal sheet is skipped.
    if (button->styleSheet() != want) button->setStyleSheet(want);
}

QFont pixelFont(QFont font, int pixels, QFont::Weight weight) {
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QWidget* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    Theme::tint(line, QPalette::Window, Theme::line2);
    return line;
}

} // namespace velmo::ui
