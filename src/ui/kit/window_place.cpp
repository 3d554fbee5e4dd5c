#include "ui/kit/window_place.h"

#include "model/json.h"
#include "platform/files/settings.h"
#include "platform/process/log.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <optional>

namespace velmo::ui {

namespace {

struct Kept {
    QRect frame;
    bool maximised = false;
};

std::optional<Kept> keptFrame(const Settings& settings, const std::string& key) {
    auto stored = settings.get(key);
    if (!stored || !stored->is_array() || stored->size() != 5) return std::nullopt;
    try {
        const auto& v = *stored;
        Kept k{QRect(v[0].get<int>(), v[1].get<int>(), v[2].get<int>(), v[3].get<int>()),
               v[4].get<bool>()};
        if (k.frame.width() <= 0 || k.frame.height() <= 0) return std::nullopt;
        return k;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QScreen* screenFor(const std::optional<Kept>& kept, QWidget* parent) {
    if (kept)
        if (auto* s = QGuiApplication::screenAt(kept->frame.center())) return s;
    if (parent && parent->screen()) return parent->screen();
    return QGuiApplication::primaryScreen();
}

// The window's frame on the screen, title bar and borders included, with its content's size:
// the place the window manager is asked for, so no title bar starts above the screen.
QRect placeOf(const QWidget& window, bool maximised) {
    const QRect content = maximised ? window.normalGeometry() : window.geometry();
    QMargins frame;
    if (const QWindow* native = window.windowHandle()) frame = native->frameMargins();
    return {content.topLeft() - QPoint(frame.left(), frame.top()), content.size()};
}

// Writes the window's place whenever it hides, and once more as the program quits. A size or a
// place the screen changed (a larger scale factor, a smaller screen) is not the user's: until the
// user resizes or moves the window, the size and the place they chose are kept for the next start.
class PlaceKeeper final : public QObject {
public:
    PlaceKeeper(QWidget& window, Settings& settings, std::string key, QRect chosen, QRect given)
        : QObject(&window), window_(window), settings_(settings), key_(std::move(key)),
          chosen_(chosen), given_(given) {
        window.installEventFilter(this);
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { store(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (watched == &window_ && (type == QEvent::Hide || type == QEvent::Close)) store();
        return QObject::eventFilter(watched, event);
    }

private:
    void store() {
        if (!window_.testAttribute(Qt::WA_WState_Created) || window_.isMinimized()) return;
        const bool maximised = window_.isMaximized() || window_.isFullScreen();
        QRect r = placeOf(window_, maximised);
        if (r.isEmpty()) return;
        if (chosen_.isValid()) {
            if (r.size() == given_.size()) r.setSize(chosen_.size());
            if (r.topLeft() == given_.topLeft()) r.moveTopLeft(chosen_.topLeft());
        }
        Json value = Json::array({r.x(), r.y(), r.width(), r.height(), maximised});
        if (settings_.get(key_) == value) return;
        try {
            settings_.set(key_, std::move(value));
        } catch (const std::exception& e) {
            syslog::error("windows", "Couldn't keep the window's place: " + std::string(e.what()));
        }
    }

    QWidget& window_;
    Settings& settings_;
    std::string key_;
    QRect chosen_; // the kept frame; invalid when there was none
    QRect given_;  // what it got to fit the screen
};

} // namespace

QRect fitInside(QRect frame, const QRect& available) {
    frame.setSize(frame.size().boundedTo(available.size()));
    frame.moveLeft(std::clamp(frame.left(), available.left(),
                              available.left() + available.width() - frame.width()));
    frame.moveTop(std::clamp(frame.top(), available.top(),
                             available.top() + available.height() - frame.height()));
    return frame;
}

void keepWindowPlace(QWidget& window, Settings& settings, const std::string& name,
                     QWidget* parent) {
    const std::string key = "velmo.windowFrame." + name;
    const auto kept = keptFrame(settings, key);
    QScreen* screen = screenFor(kept, parent);
    QRect chosen, given;
    if (screen) {
        // The title bar and borders the window manager adds come out of the available area.
        const QRect available = screen->availableGeometry().adjusted(0, 0, -8, -40);
        // No maximum: the window manager may still make it as large as the screen (maximised).
        window.setMinimumSize(window.minimumSize().boundedTo(available.size()));
        QRect frame;
        // A frame still inside the screen's area comes back exactly where the user left it, even
        // where the window manager's border hung over the edge: the room kept for a title bar
        // is only for a frame that has to be moved or cut to fit.
        bool fits = false;
        if (kept) {
            frame = kept->frame;
            fits = screen->availableGeometry().contains(frame);
        } else {
            if (!window.testAttribute(Qt::WA_Resized)) window.adjustSize();
            frame = QRect(QPoint(), window.size());
            const QRect around =
                parent && parent->isVisible() ? parent->geometry() : screen->availableGeometry();
            frame.moveCenter(around.center());
        }
        // Only a kept frame is the user's choice to come back to; a window's own first size
        // that had to be cut is kept as it was given.
        if (kept) chosen = frame;
        if (!fits) frame = fitInside(frame, available);
        window.resize(frame.size());
        given = QRect(frame.topLeft(), window.size());
        // The position is the frame's: the window manager puts the title bar there.
        if (QWindow* native = window.windowHandle())
            native->setFramePosition(frame.topLeft());
        else
            window.move(frame.topLeft());
        if (kept && kept->maximised)
            window.setWindowState(window.windowState() | Qt::WindowMaximized);
    }
    if (!given.isValid()) given = QRect(window.pos(), window.size());
    new PlaceKeeper(window, settings, key, chosen, given);
}

} // namespace velmo::ui
