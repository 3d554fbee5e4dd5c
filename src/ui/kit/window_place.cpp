#include "ui/kit/window_place.h"

#include "model/json.h"
#include "platform/process/log.h"
#include "platform/files/settings.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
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

// Writes the window's frame whenever it hides, and once more as the program quits.
class PlaceKeeper final : public QObject {
public:
    PlaceKeeper(QWidget& window, Settings& settings, std::string key)
        : QObject(&window), window_(window), settings_(settings), key_(std::move(key)) {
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
        const QRect r = maximised ? window_.normalGeometry() : window_.geometry();
        if (r.isEmpty()) return;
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
    if (screen) {
        // The title bar and borders the window manager adds come out of the available area.
        const QRect available = screen->availableGeometry().adjusted(0, 0, -8, -40);
        window.setMinimumSize(window.minimumSize().boundedTo(available.size()));
        window.setMaximumSize(window.maximumSize().boundedTo(available.size()));
        QRect frame;
        if (kept) {
            frame = kept->frame;
        } else {
            if (!window.testAttribute(Qt::WA_Resized)) window.adjustSize();
            frame = QRect(QPoint(), window.size());
            const QRect around =
                parent && parent->isVisible() ? parent->geometry() : screen->availableGeometry();
            frame.moveCenter(around.center());
        }
        window.setGeometry(fitInside(frame, available));
        if (kept && kept->maximised)
            window.setWindowState(window.windowState() | Qt::WindowMaximized);
    }
    new PlaceKeeper(window, settings, key);
}

} // namespace velmo::ui
