/*
 * Turns the engine's callbacks into Qt signals. The recorder's two callbacks emit directly on the
 * calling thread, while settings notices are first posted to the application's event loop. Both
 * destructors detach from the engine object, which must therefore outlive its adapter.
 */
#include "ui/shell/engine_signals.h"

#include "capture/recorder.h"
#include "platform/files/settings.h"
#include "platform/files/settings_notices.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace velmo::ui {

RecorderSignals::RecorderSignals(Recorder& recorder, QObject* parent)
    : QObject(parent), recorder_(recorder) {
    recorder_.onStateChange = [this] { emit stateChanged(); };
    recorder_.clock().onChange = [this] { emit elapsedChanged(); };
}

RecorderSignals::~RecorderSignals() {
    recorder_.onStateChange = nullptr;
    recorder_.clock().onChange = nullptr;
}

SettingsSignals::SettingsSignals(Settings& settings, QObject* parent)
    : QObject(parent), settings_(settings) {
    // A posted notice can run after this object is gone; the QPointer is null by then and the
    // notice is dropped, where a captured `this` would dangle.
    QPointer<SettingsSignals> self(this);
    token_ = observeSettings(settings_, [self](const std::string& key) {
        // Queued even on the main thread: a view that writes a setting while handling a notice
        // never re-enters itself.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, key = QString::fromStdString(key)] {
                if (self) emit self->changed(key);
            },
            Qt::QueuedConnection);
    });
}

SettingsSignals::~SettingsSignals() {
    stopObservingSettings(token_);
}

} // namespace velmo::ui
