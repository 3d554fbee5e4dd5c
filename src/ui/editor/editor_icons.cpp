/*
 * Offers each editor icon by theme name with a drawn picture as the fallback. editorIcon joins the
 * two: it looks up the name and hands over a live icon that calls drawnEditorIcon with the colour,
 * size and pixel ratio it is asked for. The shapes are given as fractions of the side `s`, so they
 * scale with the icon. A new icon needs a case both in themeName and in the drawing switch.
 */
#include "ui/editor/editor_icons.h"

#include "ui/kit/live_icon.h"
#include "ui/kit/symbols.h"

#include <QPainter>
#include <QPainterPath>

namespace velmo::ui {

namespace {

const char* themeName(EditorIcon icon) {
    switch (icon) {
    case EditorIcon::back:
        return "go-previous";
    case EditorIcon::undo:
        return "edit-undo";
    case EditorIcon::redo:
        return "edit-redo";
    case EditorIcon::titleChapters:
        return "insert-text";
    case EditorIcon::inspector:
        return "view-right-pane";
    case EditorIcon::copyText:
        return "edit-find";
    case EditorIcon::copyImage:
        return "edit-copy";
    case EditorIcon::saveImage:
        return "document-save";
    case EditorIcon::exportMovie:
        return "document-export";
    case EditorIcon::play:
        return "media-playback-start";
    case EditorIcon::pause:
        return "media-playback-pause";
    case EditorIcon::scissors:
        return "edit-cut";
    case EditorIcon::plus:
        return "list-add";
    case EditorIcon::options:
        return "view-filter";
    case EditorIcon::magnifier:
        return "zoom-in";
    }
    // Reached only by a value outside the enum, since each listed icon has returned above.
    return "";
}

// A curved arrow for undo (mirrored for redo).
void turnArrow(QPainter& p, double s, bool mirrored) {
    // Scaling by -1 flips the drawing to the left of x = 0, and the shift by `s` brings it back
    // into the square. A point at 0.28 s ends up at 0.72 s, so the tip points right.
    if (mirrored) {
        p.translate(s, 0);
        p.scale(-1, 1);
    }
    QPainterPath path;
    path.moveTo(s * 0.28, s * 0.4);
    path.lineTo(s * 0.62, s * 0.4);
    // The bend's control points lie at 0.98 s, but the curve itself reaches only about 0.89 s,
    // which leaves room for the stroke inside the square.
    path.cubicTo(s * 0.98, s * 0.4, s * 0.98, s * 0.86, s * 0.62, s * 0.86);
    path.lineTo(s * 0.4, s * 0.86);
    p.drawPath(path);
    // Both strokes of the head start at the tip, where the path also begins, and run 0.16 s across
    // and 0.16 s up or down, so they stand at 45 degrees.
    p.drawLine(QPointF(s * 0.28, s * 0.4), QPointF(s * 0.44, s * 0.24));
    p.drawLine(QPointF(s * 0.28, s * 0.4), QPointF(s * 0.44, s * 0.56));
}

} // namespace

QPixmap drawnEditorIcon(EditorIcon icon, const QColor& colour, int size, double pixelRatio) {
    // These two return before the switch below, which lists them only to cover the whole enum.
    if (icon == EditorIcon::play || icon == EditorIcon::pause)
        return symbolPixmap(icon == EditorIcon::play ? Symbol::play : Symbol::pause, size, colour,
                            pixelRatio);
    // The stroke grows with the icon: 22 gives 2. Below about 14 the minimum of 1.3 takes over and
    // keeps small icons from looking too thin.
    const double width = std::max(1.3, size / 11.0);
    return drawnSymbol(size, colour, width, pixelRatio, [&](QPainter& p, double s, const QPen&) {
        switch (icon) {
        case EditorIcon::back:
            p.drawPolyline(
                QPolygonF({{s * 0.62, s * 0.18}, {s * 0.3, s * 0.5}, {s * 0.62, s * 0.82}}));
            break;
        case EditorIcon::undo:
            turnArrow(p, s, false);
            break;
        case EditorIcon::redo:
            turnArrow(p, s, true);
            break;
        case EditorIcon::titleChapters:
            p.drawLine(QPointF(s * 0.12, s * 0.22), QPointF(s * 0.62, s * 0.22));
            p.drawLine(QPointF(s * 0.37, s * 0.22), QPointF(s * 0.37, s * 0.8));
            // With the pen off and a brush set the dot is a filled disc, not a ring. It is drawn
            // last, because lines after this would not show.
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            p.drawEllipse(QPointF(s * 0.76, s * 0.72), s * 0.14, s * 0.14);
            break;
        case EditorIcon::inspector:
            p.drawRoundedRect(QRectF(s * 0.1, s * 0.18, s * 0.8, s * 0.64), s * 0.1, s * 0.1);
            p.drawLine(QPointF(s * 0.62, s * 0.18), QPointF(s * 0.62, s * 0.82));
            break;
        case EditorIcon::copyText: {
            for (double corner : {0.0, 1.0})
                for (double side : {0.0, 1.0}) {
                    // The loops give four corners at 0.12 s or 0.88 s on each axis. The strokes
                    // run inwards, hence the negative lengths on the far sides: from 0.88 s they
                    // go to 0.68 s.
                    QPointF c(s * (0.12 + 0.76 * side), s * (0.12 + 0.76 * corner));
                    double dx = side ? -0.2 : 0.2, dy = corner ? -0.2 : 0.2;
                    p.drawLine(c, c + QPointF(s * dx, 0));
                    p.drawLine(c, c + QPointF(0, s * dy));
                }
            p.drawLine(QPointF(s * 0.34, s * 0.42), QPointF(s * 0.66, s * 0.42));
            p.drawLine(QPointF(s * 0.34, s * 0.6), QPointF(s * 0.58, s * 0.6));
            break;
        }
        case EditorIcon::copyImage:
            p.drawRoundedRect(QRectF(s * 0.14, s * 0.3, s * 0.5, s * 0.56), s * 0.08, s * 0.08);
            // The sheet behind is an open line, because the front sheet has no fill to hide it. It
            // starts on the front sheet's top edge at 0.3 s and ends on its right edge at 0.14 +
            // 0.5 = 0.64 s.
            p.drawPolyline(QPolygonF({{s * 0.36, s * 0.3},
                                      {s * 0.36, s * 0.12},
                                      {s * 0.86, s * 0.12},
                                      {s * 0.86, s * 0.66},
                                      {s * 0.64, s * 0.66}}));
            break;
        case EditorIcon::saveImage:
            // The painter's current pen is passed on so that the kit's symbol has the same stroke
            // as the icons drawn here.
            drawSymbol(p, Symbol::trayIn, s, p.pen());
            break;
        case EditorIcon::exportMovie:
            drawSymbol(p, Symbol::trayOut, s, p.pen());
            break;
        case EditorIcon::play:
        case EditorIcon::pause:
            break; // the kit's own
        case EditorIcon::scissors:
            p.drawEllipse(QPointF(s * 0.26, s * 0.74), s * 0.13, s * 0.13);
            p.drawEllipse(QPointF(s * 0.74, s * 0.74), s * 0.13, s * 0.13);
            // Each blade runs from one ring to the opposite upper side, so the two cross midway at
            // 0.5 s.
            p.drawLine(QPointF(s * 0.34, s * 0.64), QPointF(s * 0.76, s * 0.12));
            p.drawLine(QPointF(s * 0.66, s * 0.64), QPointF(s * 0.24, s * 0.12));
            break;
        case EditorIcon::plus:
            drawSymbol(p, Symbol::plus, s, p.pen());
            break;
        case EditorIcon::options:
            p.drawLine(QPointF(s * 0.12, s * 0.28), QPointF(s * 0.88, s * 0.28));
            p.drawLine(QPointF(s * 0.26, s * 0.5), QPointF(s * 0.74, s * 0.5));
            p.drawLine(QPointF(s * 0.4, s * 0.72), QPointF(s * 0.6, s * 0.72));
            break;
        case EditorIcon::magnifier:
            p.drawEllipse(QPointF(s * 0.42, s * 0.42), s * 0.26, s * 0.26);
            // The handle begins just outside the lens, whose edge on this diagonal lies at about
            // 0.6 s.
            p.drawLine(QPointF(s * 0.62, s * 0.62), QPointF(s * 0.86, s * 0.86));
            break;
        }
    });
}

QIcon editorIcon(EditorIcon icon, Theme::Colour colour, int size) {
    return QIcon::fromTheme(
        QString::fromLatin1(themeName(icon)),
        liveIcon(size, colour, [icon](const QColor& c, int points, double ratio) {
            // The icon is captured by value, as the picture may be drawn long after editorIcon has
            // returned.
            return drawnEditorIcon(icon, c, points, ratio);
        }));
}

} // namespace velmo::ui
