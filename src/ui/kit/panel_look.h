#pragma once

#include <QColor>

// The shared panel background and the main button of a sheet or panel. A panel is translucent
// only where a compositing manager can blend it with what lies behind; otherwise (and always
// when `opaque` is asked for) it is the panel colour with a 1-pixel outline.

#include <QFrame>

class QPainter;
class QPushButton;

namespace velmo::ui {

// Fills `rect` with the panel look: rounded by `radius` with continuous corners.
void paintPanel(QPainter& painter, const QRectF& rect, double radius, bool opaque);

// A frame whose background is the panel look; lay children out inside it as usual.
class PanelFrame : public QFrame {
public:
    explicit PanelFrame(double radius, QWidget* parent = nullptr);
    // Whether windows may be translucent here; set once by the application at start.
    static void setTranslucencyAvailable(bool available);
    static bool translucencyAvailable();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double radius_;
};

// The prominent style of a sheet's or panel's one main button (accent fill, white text); it
// also becomes the default button (Return).
void makePrimary(QPushButton* button);
// The same in another tint (the red of the Record button).
void makePrimary(QPushButton* button, const QColor& tint);

} // namespace velmo::ui
