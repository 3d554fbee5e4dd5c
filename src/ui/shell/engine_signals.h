#pragma once

// Engine objects allow one callback each; these adapters take that callback and re-emit it as
// Qt signals, so any number of views can follow the recorder or the settings.
//
// Threads: made and destroyed on the main thread; signals arrive on the main thread.

#include <QObject>
#include <QString>

namespace velmo {
class Recorder;
class Settings;
} // namespace velmo

namespace velmo::ui {

// Follows the recorder's state and its elapsed-time clock. Owns both callbacks while it lives.
class RecorderSignals : public QObject {
    Q_OBJECT
public:
    explicit RecorderSignals(Recorder& recorder, QObject* parent = nullptr);
    ~RecorderSignals() override;

signals:
    void stateChanged();
    void elapsedChanged();

private:
    Recorder& recorder_;
};

// Settings change notices by key ("" after a reload), on the main thread whichever thread made
// the change.
class SettingsSignals : public QObject {
    Q_OBJECT
public:
    explicit SettingsSignals(Settings& settings, QObject* parent = nullptr);
    ~SettingsSignals() override;

signals:
    void changed(const QString& key);

private:
    Settings& settings_;
    int token_ = 0;
};

} // namespace velmo::ui
