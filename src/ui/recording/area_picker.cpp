/*
 * Shows a picture of one screen and lets the user choose an area on it. Mouse and key events are
 * translated into calls on the selection, which holds the state; each handler then repaints, and
 * those that can end the choice check whether it is done. The selection works in the window's
 * logical pixels, while the start area and the result are in X pixels, so values are converted by
 * the screen's pixel ratio on the way in and out. Finishing releases the input, hides the window
 * and then delivers the result once.
 */
#include "ui/recording/area_picker.h"

#include "platform/wayland/wayland_screen_capture.h"
#include "ui/kit/i18n.h"
#include "ui/kit/theme.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

namespace velmo::ui {

namespace {

Point pointOf(const QPointF& p) {
    return {p.x(), p.y()};
}
QRectF qrect(const Rect& r) {
    return {r.origin.x, r.origin.y, r.size.width, r.size.height};
}
// Scales position and size alike, which is right only for rectangles measured from the screen's
// top-left corner.
Rect scaled(const Rect& r, double by) {
    return {{r.origin.x * by, r.origin.y * by}, {r.size.width * by, r.size.height * by}};
}
QFont pickerFont(int pixelSize) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

// The picker deletes itself after closing, so the returned pointer must not be used or deleted
// once the choice is finished. A null screen means the primary one.
AreaPicker* AreaPicker::pick(QScreen* screen, std::optional<Rect> start, Done done,
                             QImage picture) {
    if (!screen) screen = QGuiApplication::primaryScreen();
    auto* picker = new AreaPicker(screen, start, std::move(done), std::move(picture));
    if (picker->managed_)
        picker->showFullScreen();
    else
        picker->show();
    return picker;
}

// Under a Wayland desktop the X server refuses grabs and the desktop gives an override-redirect
// window no keys: there the picker is a full-screen window the desktop manages and focuses.
AreaPicker::AreaPicker(QScreen* screen, std::optional<Rect> start, Done done, QImage picture)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           (wayland::isWaylandSession() ? Qt::WindowFlags()
                                                        : Qt::X11BypassWindowManagerHint)),
      managed_(wayland::isWaylandSession()),
      selection_(
          Rect{{0, 0}, {double(screen->geometry().width()), double(screen->geometry().height())}},
          std::nullopt),
      start_(start), done_(std::move(done)) {
    // The picker has no parent to own it; closing it in finishIfDone() is what frees it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(i18n("Choose the area to record"));
    setAccessibleName(windowTitle());
    // Moves arrive only while a button is held, which is all that dragging needs.
    setMouseTracking(false);
    setCursor(Qt::CrossCursor);
    // Must come before the start area is converted, as scale() asks the widget for its screen.
    setScreen(screen);
    setGeometry(screen->geometry());
    // The screen as it was; it follows the screen beneath where that can be read live.
    picture_ = picture.isNull() ? screen->grabWindow(0) : QPixmap::fromImage(std::move(picture));
    // At a pixel ratio of 2, a start at (200, 100) of 800 × 600 becomes (100, 50) of 400 × 300.
    // The selection keeps it unrounded, which the comparison in finishIfDone() relies on.
    if (start) selection_ = AreaSelection(selection_.bounds(), scaled(*start, 1 / scale()));
}

void AreaPicker::showPicture(const QImage& picture) {
    // A null picture leaves the last one on screen instead of blanking it.
    if (picture.isNull()) return;
    picture_ = QPixmap::fromImage(picture);
    update();
}

double AreaPicker::scale() const {
    auto* s = screen();
    return s ? s->devicePixelRatio() : 1.0;
}

void AreaPicker::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    activateWindow();
    setFocus();
    if (managed_) return;
    // An override-redirect window gets keys only while it holds the keyboard.
    QTimer::singleShot(0, this, [this] {
        grabKeyboard();
        grabMouse(Qt::CrossCursor);
    });
}

void AreaPicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPixmap(rect(), picture_);
    const auto& sel = selection_.rect();
    // The chosen area is cut out of the dimming, so it shows the picture at full brightness.
    QPainterPath dim;
    dim.addRect(rect());
    if (sel) {
        QPainterPath hole;
        hole.addRect(qrect(*sel));
        dim = dim.subtracted(hole);
    }
    p.fillPath(dim, QColor(0, 0, 0, int(0.35 * 255)));

    QFont font = pickerFont(15);
    p.setFont(font);
    QFontMetricsF metrics(font);
    // Texts sit on a dark pill: the picture beneath may be text of its own, light or dark.
    const QColor backing(0, 0, 0, int(0.7 * 255));
    if (!sel) {
        const QString hint = i18n("Drag to choose the area to record · Esc to cancel");
        // Room for the text plus 10 pixels on each side and 4 above and below, the same padding
        // labelPill() uses.
        QRectF pill(0, 0, metrics.horizontalAdvance(hint) + 20, metrics.height() + 8);
        pill.moveCenter(QRectF(rect()).center());
        p.setPen(Qt::NoPen);
        p.setBrush(backing);
        p.drawRoundedRect(pill, 8, 8);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, hint);
    } else {
        p.setPen(QPen(Theme::accent(), 2));
        p.setBrush(Qt::NoBrush);
        // The 2 pixel pen is centred on a rectangle one pixel larger on each side, so the frame
        // lies outside the selection and hides none of it.
        p.drawRect(qrect(*sel).adjusted(-1, -1, 1, 1));
        // Gives the size in X pixels, fractions dropped: 401 logical pixels at a ratio of 1.5 read
        // as 601.
        QString label = i18n("%1 × %2 · Return to use · drag or arrow keys to move")
                            .arg(qint64(sel->size.width * scale()))
                            .arg(qint64(sel->size.height * scale()));
        QSizeF text(metrics.horizontalAdvance(label), metrics.height());
        auto pill = qrect(selection_.labelPill({text.width(), text.height()}));
        p.setPen(Qt::NoPen);
        p.setBrush(backing);
        p.drawRoundedRect(pill, 8, 8);
        p.setPen(Qt::white);
        p.drawText(QRectF(pill.left() + 10, pill.top() + 4, text.width(), text.height()),
                   Qt::AlignLeft | Qt::AlignTop, label);
    }

    p.setFont(pickerFont(13));
    auto chips = selection_.chips();
    // Chips and ratios share one order, so the same index gives a chip's place, its title and
    // whether it is chosen.
    int chosen = selection_.chosenChip();
    for (int i = 0; i < 5; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(i == chosen ? Theme::accent() : backing);
        p.drawRoundedRect(qrect(chips[i]), 8, 8);
        p.setPen(Qt::white);
        p.drawText(qrect(chips[i]), Qt::AlignCenter,
                   QString::fromUtf8(AreaSelection::ratios()[i].title));
    }
}

void AreaPicker::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    selection_.mouseDown(pointOf(event->position()), 1);
    update();
    finishIfDone();
}

// Qt sends press, release and then this event in place of the second press. The first press has
// therefore already started and ended a move; the count of 2 is what confirms a selection under
// the pointer.
void AreaPicker::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    selection_.mouseDown(pointOf(event->position()), 2);
    update();
    finishIfDone();
}

void AreaPicker::mouseMoveEvent(QMouseEvent* event) {
    // A move event's button() is always none, so the held buttons are tested.
    if (!(event->buttons() & Qt::LeftButton)) return;
    selection_.mouseDragged(pointOf(event->position()));
    update();
}

void AreaPicker::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    selection_.mouseUp();
    update();
}

void AreaPicker::keyPressEvent(QKeyEvent* event) {
    using Key = AreaSelection::Key;
    // Keys without a meaning here stay `other`, which the selection refuses, so they reach the
    // default handling.
    Key key = Key::other;
    switch (event->key()) {
    case Qt::Key_Escape:
        key = Key::escape;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        key = Key::enter;
        break;
    case Qt::Key_Left:
        key = Key::left;
        break;
    case Qt::Key_Right:
        key = Key::right;
        break;
    case Qt::Key_Up:
        key = Key::up;
        break;
    case Qt::Key_Down:
        key = Key::down;
        break;
    default:
        break;
    }
    // Return and the arrows are also refused while nothing is selected.
    if (!selection_.key(key, event->modifiers() & Qt::ShiftModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    update();
    finishIfDone();
}

// Ends the picker the first time the selection is done. The grabs are released and the window
// hidden before the callback runs, so whatever the callback opens can receive input. A cancelled
// choice has no result, passes both conversions untouched and is delivered as none.
void AreaPicker::finishIfDone() {
    if (!selection_.done() || delivered_) return;
    delivered_ = true;
    if (!managed_) {
        releaseKeyboard();
        releaseMouse();
    }
    hide();
    // Dividing by the ratio and multiplying again can miss the first number by a rounding error,
    // so the comparison is made in logical pixels, with the same calculation as in the
    // constructor.
    std::optional<Rect> result = selection_.result();
    // A start confirmed unchanged comes back exactly as it was given.
    if (result && start_ && *result == scaled(*start_, 1 / scale()))
        result = start_;
    else if (result)
        result = scaled(*result, scale());
    // Held in a local so that the call no longer depends on the picker, which close() gives up for
    // deletion.
    auto done = std::move(done_);
    close();
    if (done) done(result);
}

} // namespace velmo::ui
