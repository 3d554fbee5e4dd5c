#pragma once

// The permissions sheet: whether this desktop gives recording what it needs (the screen, a
// microphone, a camera), each row with what to do when it does not. It checks again every
// second while shown, away from the main thread, so a sound server that stops or a camera that
// is plugged in shows within a second. Opened window-modally over the main window.
//
// Threads: main thread; probes run on Qt's thread pool and land only while the sheet lives.

#include "platform/capture/setup_checks.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace velmo::ui {

class AppState;

class PermissionsSheet : public QDialog {
public:
    // `shortcutsRefused` says whether the desktop turned the global shortcuts down (none: no).
    PermissionsSheet(AppState& app, std::shared_ptr<SetupChecks> checks,
                     std::function<bool()> shortcutsRefused = {}, QWidget* parent = nullptr);
    ~PermissionsSheet() override;

    // The last report, none before the first probe has answered.
    const std::optional<SetupReport>& report() const { return report_; }
    QPushButton* restartButton() const { return restart_; }
    QPushButton* doneButton() const { return done_; }
    // How many probes have answered (tests wait on it).
    int probesAnswered() const { return answered_; }

private:
    struct Row {
        QLabel* state = nullptr;
        QLabel* detail = nullptr;
        QLabel* fix = nullptr;
        QString plainDetail;
    };
    Row makeRow(QVBoxLayout* box, int symbol, const QString& title, const QString& detail);
    void probe();
    void present(const SetupReport& report);
    void showRow(Row& row, const SetupReport::Row& value);
    void restart();

    AppState& app_;
    std::shared_ptr<SetupChecks> checks_;
    std::function<bool()> shortcutsRefused_;
    Row screen_, microphone_, camera_;
    QLabel* waylandNote_ = nullptr;
    QPushButton* restart_ = nullptr;
    QPushButton* done_ = nullptr;
    QTimer* clock_ = nullptr;
    std::optional<SetupReport> report_;
    bool desktopHoldsShortcuts_ = false;
    std::optional<bool> startedWithout_;
    bool probing_ = false;
    int answered_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace velmo::ui
