#pragma once

// Fusion with the few controls it draws too faintly on a dark palette drawn here instead: check
// boxes, radio buttons and the frames of text fields get an outline that stands out from both
// the window and the field colours, in light and in dark. Tool buttons that open a menu at once
// are made wide enough that the menu arrow in their corner keeps clear of the label. The menu
// bar's overflow button gets a drawn chevron: Fusion's comes from image files whose reading
// looks through every image format plug-in, which would hold up the first window.
//
// Sliders, drop-downs and number fields take the wheel only while they have the keyboard focus:
// one the pointer merely passes over while the panel scrolls leaves the wheel to the panel, so
// scrolling never edits anything.
//
// Threads: main thread.

#include <QProxyStyle>

namespace velmo::ui {

class ControlStyle final : public QProxyStyle {
public:
    ControlStyle();
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    // The outline of a control that is off: the text colour, faded but clearly visible.
    static QColor outline(const QPalette& palette);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace velmo::ui
