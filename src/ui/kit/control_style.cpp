/*
 * Acts as a proxy over Fusion, so whatever an override doesn't claim for itself goes on to
 * QProxyStyle. The drawing and sizing overrides work from the style option and palette they are
 * given and keep no state between calls. The wheel rule is the one part that leaves something on
 * widgets: polish installs this style as their event filter, eventFilter judges each wheel event,
 * and unpolish takes the filter away again.
 */
#include "ui/kit/control_style.h"

#include "ui/kit/live_icon.h"
#include "ui/kit/symbols.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

namespace velmo::ui {

// QProxyStyle takes ownership of the Fusion style created here.
ControlStyle::ControlStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

namespace {

// Controls whose value a wheel turn changes; a scroll bar's wheel is the scrolling itself.
bool takesWheelForValue(const QWidget* widget) {
    return qobject_cast<const QSlider*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget);
}

} // namespace

void ControlStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // Qt::WheelFocus contains the bits of StrongFocus, so the masked value has to equal the whole
    // constant. A picker set to NoFocus therefore keeps that policy instead of being raised to
    // StrongFocus.
    if (!takesWheelForValue(widget)) return;
    // A wheel would otherwise give them the focus on its way in.
    if ((widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus)
        widget->setFocusPolicy(Qt::StrongFocus);
    // The style itself is the filter, one object for all these controls. Polishing a widget again
    // is harmless, as Qt keeps a filter only once per object.
    widget->installEventFilter(this);
}

void ControlStyle::unpolish(QWidget* widget) {
    if (takesWheelForValue(widget)) widget->removeEventFilter(this);
    QProxyStyle::unpolish(widget);
}

// Focus is asked for at each wheel event, so a slider that has just been clicked takes the next
// turn of the wheel, and loses it again with the focus.
bool ControlStyle::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && takesWheelForValue(widget) && !widget->hasFocus()) {
            // Ignored and taken: Qt hands the wheel on to the parents, up to the scroll area.
            event->ignore();
            return true;
        }
    }
    return QProxyStyle::eventFilter(watched, event);
}

// Taken from the text colour, so it turns with the palette: dark on a light one, light on a dark
// one.
QColor ControlStyle::outline(const QPalette& palette) {
    QColor c = palette.color(QPalette::Text);
    c.setAlphaF(0.6f);
    return c;
}

QSize ControlStyle::sizeFromContents(ContentsType type, const QStyleOption* option,
                                     const QSize& size, const QWidget* widget) const {
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    const auto* button = qstyleoption_cast<const QStyleOptionToolButton*>(option);
    // Fusion draws that arrow over the centred label; a style sheet decides its own arrow.
    if (type != CT_ToolButton || !button || !(button->features & QStyleOptionToolButton::HasMenu) ||
        (button->features & QStyleOptionToolButton::MenuButtonPopup) ||
        (widget && !widget->styleSheet().isEmpty()))
        return result;
    // The arrow takes the corner's last (indicator - 5) pixels; the label, centred, moves half of
    // the added width away from each side.
    const int arrow = pixelMetric(PM_MenuButtonIndicator, option, widget) - 5;
    // With an indicator of 12 pixels the arrow takes 7 and the button grows by 18: 9 on each side,
    // which is the arrow and 2 pixels of clearance.
    result.rwidth() += 2 * (arrow + 2);
    return result;
}

QIcon ControlStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                                 const QWidget* widget) const {
    if (icon != SP_ToolBarHorizontalExtensionButton)
        return QProxyStyle::standardIcon(icon, option, widget);
    // Read here and captured by value, so the icon's paint function holds no pointer to the
    // widget. Without a widget the application's direction decides.
    const bool leftward =
        widget ? widget->layoutDirection() == Qt::RightToLeft : QApplication::isRightToLeft();
    return liveIcon(16, Theme::text, [leftward](const QColor& colour, int size, double ratio) {
        QPixmap chevrons = symbolPixmap(Symbol::faster, size, colour, ratio);
        return leftward ? chevrons.transformed(QTransform::fromScale(-1, 1)) : chevrons;
    });
}

void ControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
    const bool box = element == PE_IndicatorCheckBox;
    const bool radio = element == PE_IndicatorRadioButton;
    // Check boxes, radio buttons and text field frames go on from here; the rest is Fusion's.
    if (!box && !radio && element != PE_FrameLineEdit) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QPalette& pal = option->palette;
    const bool enabled = option->state & State_Enabled;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!enabled) painter->setOpacity(0.45);
    // A 1 pixel pen is centred on its path, so the half pixel inset makes it cover whole pixels: a
    // box from 0 to 16 is traced from 0.5 to 15.5 and stays inside its rectangle.
    const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (element == PE_FrameLineEdit) {
        QColor edge = outline(pal);
        if (option->state & State_HasFocus) edge = pal.color(QPalette::Highlight);
        painter->setPen(QPen(edge, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(r, 3, 3);
        painter->restore();
        return;
    }
    // A partly checked box counts as on: it gets the accent fill too, and differs only in its
    // mark.
    const bool on = option->state & (State_On | State_NoChange);
    const QColor accent = pal.color(QPalette::Highlight);
    painter->setPen(QPen(on ? accent : outline(pal), 1));
    painter->setBrush(on ? accent : pal.color(QPalette::Base));
    if (radio) {
        painter->drawEllipse(r);
        if (on) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(pal.color(QPalette::HighlightedText));
            const double d = r.width() * 0.4;
            painter->drawEllipse(QRectF(r.center().x() - d / 2, r.center().y() - d / 2, d, d));
        }
    } else {
        painter->drawRoundedRect(r, 3, 3);
        if (on) {
            // The stroke grows with the box: 15 wide gives 1.875. Below a width of 12 the floor of
            // 1.5 keeps the mark visible.
            QPen mark(pal.color(QPalette::HighlightedText), std::max(1.5, r.width() / 8));
            mark.setCapStyle(Qt::RoundCap);
            mark.setJoinStyle(Qt::RoundJoin);
            painter->setPen(mark);
            painter->setBrush(Qt::NoBrush);
            const double w = r.width(), h = r.height();
            QPainterPath path;
            if (option->state & State_NoChange) {
                path.moveTo(r.left() + w * 0.25, r.center().y());
                path.lineTo(r.right() - w * 0.25, r.center().y());
            } else {
                // The tick's corners are fractions of the box, so it scales with it. In a box 15
                // wide and high they lie at (3.3, 7.8), (6.3, 10.8) and (11.7, 4.5) from the top
                // left.
                path.moveTo(r.left() + w * 0.22, r.top() + h * 0.52);
                path.lineTo(r.left() + w * 0.42, r.top() + h * 0.72);
                path.lineTo(r.left() + w * 0.78, r.top() + h * 0.3);
            }
            painter->drawPath(path);
        }
    }
    painter->restore();
}

} // namespace velmo::ui
