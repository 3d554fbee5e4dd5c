/*
 * Paints the panel background and styles main buttons. PanelFrame paints through paintPanel(),
 * opaque or not by one flag shared by the whole process, which should be set before the first
 * frame is shown. Other painting code can call paintPanel() directly and choose for itself.
 */
#include "ui/kit/panel_look.h"

#include "render/scene/squircle.h"
#include "ui/kit/theme.h"

#include <QPainter>
#include <QPushButton>

namespace velmo::ui {

namespace {
// Off until the application says otherwise, so frames are painted opaque by default.
bool translucent = false;
}

void paintPanel(QPainter& painter, const QRectF& rect, double radius, bool opaque) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline sits on the pixel grid inside the rectangle.
    QRectF r = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    auto path = Squircle::path(r, radius, false, true);
    QColor fill = Theme::panel();
    // Opaque panels keep the alpha of the theme colour as it is.
    if (!opaque) fill.setAlphaF(0.86f);
    painter.setPen(QPen(Theme::line2(), 1));
    painter.setBrush(fill);
    painter.drawPath(path);
    painter.restore();
}

PanelFrame::PanelFrame(double radius, QWidget* parent) : QFrame(parent), radius_(radius) {
    // The outline comes from paintPanel(); a QFrame border would add to it.
    setFrameShape(QFrame::NoFrame);
}

void PanelFrame::setTranslucencyAvailable(bool available) {
    // Doesn't repaint frames already shown; they take the new value at their next paint.
    translucent = available;
}

bool PanelFrame::translucencyAvailable() {
    return translucent;
}

void PanelFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintPanel(painter, QRectF(rect()), radius_, !translucent);
}

void makePrimary(QPushButton* button) {
    makePrimary(button, Theme::accent());
}

void makePrimary(QPushButton* button, const QColor& accent) {
    button->setDefault(true);
    button->setAutoDefault(true);
    // The colours are fixed as text at the time of the call. Hover is 12% brighter, and pressed
    // divides the brightness by 1.15. The disabled fill is written with its alpha, which the plain
    // name() would leave out.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                         " border-radius: 6px; padding: 4px 14px; }"
                                         "QPushButton:hover { background: %2; }"
                                         "QPushButton:pressed { background: %3; }"
                                         "QPushButton:disabled { background: %4; }")
                              .arg(accent.name(), accent.lighter(112).name(),
                                   accent.darker(115).name(),
                                   Theme::raised2().name(QColor::HexArgb)));
}

} // namespace velmo::ui
